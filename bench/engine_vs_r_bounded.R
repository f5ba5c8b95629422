# R's density() on the log scale for engine_vs_r's bounded case (TAG_x.bin,
# TAG_y.bin the points, TAG_p.bin the probabilities): the density of log(x)
# at 512 points (its default grid and bandwidth), mapped back by the
# Jacobian (divided by y) with approx at log(y); the distribution function
# by the trapezoid rule over that grid, read at log(y) by approx; the
# quantiles by approx of the inverse, mapped back by exp. Each the least
# time of three runs, from the sample as given; and the unbounded quantiles
# of density(x) likewise; written to TAG_r.txt.
args <- commandArgs(trailingOnly = TRUE)
tag <- args[1]
readDoubles <- function(path) {
  con <- file(path, "rb")
  on.exit(close(con))
  readBin(con, "double", n = file.info(path)$size / 8)
}
x <- readDoubles(paste0(tag, "_x.bin"))
y <- readDoubles(paste0(tag, "_y.bin"))
p <- readDoubles(paste0(tag, "_p.bin"))
timed <- function(f) {
  best <- Inf
  for (r in 1:3) best <- min(best, system.time(f())[["elapsed"]])
  best
}
grid <- function() density(log(x), n = 512)
cumulative <- function(d) {
  F <- c(0, cumsum((d$y[-1] + d$y[-length(d$y)]) / 2 * diff(d$x)))
  F / F[length(F)]
}
pdf <- function() {
  d <- grid()
  approx(d$x, d$y, xout = log(y), rule = 2)$y / y
}
cdf <- function() {
  d <- grid()
  approx(d$x, cumulative(d), xout = log(y), rule = 2)$y
}
icdf <- function() {
  d <- grid()
  exp(approx(cumulative(d), d$x, xout = p, ties = "ordered")$y)
}
# Unbounded, the quantiles of density(x) itself, as icdf does on the log scale.
line <- function() {
  d <- density(x, n = 512)
  approx(cumulative(d), d$x, xout = p, ties = "ordered")$y
}
write(sprintf("%.17g %.17g %.17g %.17g", timed(pdf), timed(cdf), timed(icdf), timed(line)), paste0(tag, "_r.txt"))
