## The module and help file in a folder, checked by check_help_file:
##   octave-cli help_file_test.m <folder> <version> [<date>]
## Ends with the line "N passed, M failed" and exits non-zero on a failure.
args = argv ();
addpath (fileparts (mfilename ("fullpath")));
addpath (args{1});
date = "";
if (numel (args) > 2)
  date = args{3};
endif
[passed, failed] = check_help_file (args{1}, args{2}, date);
printf ("%d passed, %d failed\n", passed, failed);
exit (failed > 0);
