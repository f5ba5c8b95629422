# R's density() on the samples engine_vs_r wrote, with the same bandwidth:
# 512 points (its default) with linear interpolation to the points asked,
# and a grid of 1e4, each the median time of five runs, and both at the
# reference points, written to DIR/K_r.txt for engine_vs_r to read.
args <- commandArgs(trailingOnly = TRUE)
dir <- args[1]
cases <- read.table(file.path(dir, "cases.txt"))
readDoubles <- function(path) {
  con <- file(path, "rb")
  on.exit(close(con))
  readBin(con, "double", n = file.info(path)$size / 8)
}
timed <- function(f) {
  times <- numeric(5)
  for (r in 1:5) times[r] <- system.time(v <- f())[["elapsed"]]
  list(time = median(times), value = v)
}
for (row in seq_len(nrow(cases))) {
  k <- cases[row, 1]; h <- cases[row, 2]; lo <- cases[row, 3]; hi <- cases[row, 4]
  x <- readDoubles(file.path(dir, sprintf("%d_x.bin", k)))
  y <- readDoubles(file.path(dir, sprintf("%d_y.bin", k)))
  ref <- readDoubles(file.path(dir, sprintf("%d_ref.bin", k)))
  at <- function(grid) function() {
    d <- density(x, bw = h, n = grid, from = lo, to = hi)
    approx(d$x, d$y, xout = y)$y
  }
  a <- timed(at(512))
  b <- timed(at(10000))
  # The same estimates at the reference points.
  d512 <- density(x, bw = h, n = 512, from = lo, to = hi)
  d1e4 <- density(x, bw = h, n = 10000, from = lo, to = hi)
  v512 <- approx(d512$x, d512$y, xout = ref)$y
  v1e4 <- approx(d1e4$x, d1e4$y, xout = ref)$y
  out <- file.path(dir, sprintf("%d_r.txt", k))
  write(sprintf("%.17g %.17g", a$time, b$time), out)
  write(sprintf("%.17g %.17g", v512, v1e4), out, append = TRUE)
}
