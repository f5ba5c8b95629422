## Runs a file of tests (ravlo.tst unless another is named) with Octave's
## test function:
##   octave-cli tests/octave/run_tst.m <folder holding the .mex modules> [file.tst]
## Prints every failing or skipped block with its message, ends with the line
## "N passed, M failed" (in blocks) and exits non-zero on any failure.
args = argv ();
here = fileparts (mfilename ("fullpath"));
addpath (args{1});
tst = "ravlo.tst";
if (numel (args) > 1)
  tst = args{2};
endif
addpath (fullfile (here, "..", "..", "examples"));
warning ("off", "Octave:shadowed-function");
## Many bounded cases use samples beyond their bounds on purpose; the test of
## the warning itself turns it on.
warning ("off", "ravlo:sampleOutsideBounds");
pkg load statistics
warning ("off", "Octave:gnuplot-graphics");
graphics_toolkit ("gnuplot");
set (0, "defaultfigurevisible", "off");

## Asked for its counts, test prints nothing itself; given a log file and
## "quiet", it writes there just the blocks that fail or are skipped, each with
## its message. Its counts leave out failing %!shared and %!function blocks, so
## every failure mark in the log is a failed block (a failing %!xtest is marked
## too); a skipped block counts as failed, and so does a file without tests.
log = [tempname() ".log"];
try
  [n, nmax, ~, ~, nskip, nrtskip] = test (fullfile (here, tst), "quiet", log);
  report = fileread (log);
  printf ("%s", report);
  marks = numel (regexp (report, "^!!!!! ", "lineanchors"));
  failed = max (marks, nmax - n) + nskip + nrtskip + (nmax == 0);
catch err
  printf ("test itself failed: %s\n", err.message);
  n = 0;
  failed = 1;
end_try_catch
unlink (log);
printf ("%d passed, %d failed\n", n, failed);
exit (failed > 0);
