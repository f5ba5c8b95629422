## build_ravlo, the build script for users, run in Octave into a temporary
## folder with the CMake build's date: its help file must be the CMake
## build's byte for byte, its module must give the CMake build's Octave
## module's results bit for bit, and check_help_file must pass there.
##   octave-cli build_script_test.m <source folder> <build folder> <version> <build time>
## Ends with the line "N passed, M failed" and exits non-zero on a failure.
args = argv ();
[source, build, version, when] = deal (args{:});
addpath (fileparts (mfilename ("fullpath")));
addpath (source);
passed = failed = 0;

## The four estimates, a shape and the four bandwidths, to be compared
## between the two builds.
function r = results ()
  x = [0.3 1.1 1.7 2.2 2.9 0.8 1.4 2.5];
  p = linspace (-0.5, 3.5, 41);
  h = cellfun (@(m) ravlo_bandwidth (x, m), {"normal", "silverman", "sj", "ucv"});
  r = {ravlo(p, x), ravlo(p, x, 0.3, "cdf"), ravlo(p, x, [0 3]), ravlo(p, x, [0 3], "cdf"), ravlo(rand (2, 3, 2), x), h, ...
       ravlo_kde(x, p, "Support", [0 3], "Function", "survivor"), ravlo_kde(x, [0.1 0.5 0.9], "Function", "icdf"), ...
       ravlo_kde(x, "Weights", 1:8, "Support", "positive")};
endfunction

out = tempname ();
setenv ("SOURCE_DATE_EPOCH", when);
try
  printed = evalc ("build_ravlo (out)");
  printf ("%s", printed);
  [passed, failed] = tally (passed, failed, "build_ravlo says where the module went",
                            ! isempty (strfind (printed, fullfile (out, "ravlo.mex"))));
  [passed, failed] = tally (passed, failed, "its help file is the CMake build's, byte for byte",
                            strcmp (fileread (fullfile (out, "ravlo.m")), fileread (fullfile (build, "ravlo.m"))));
  [passed, failed] = tally (passed, failed, "its ravlo_bandwidth.mex is there, and its help file is the CMake build's",
                            isfile (fullfile (out, "ravlo_bandwidth.mex"))
                            && strcmp (fileread (fullfile (out, "ravlo_bandwidth.m")),
                                       fileread (fullfile (build, "ravlo_bandwidth.m"))));
  [passed, failed] = tally (passed, failed, "its ravlo_kde.mex is there, and its help file is the CMake build's",
                            isfile (fullfile (out, "ravlo_kde.mex"))
                            && strcmp (fileread (fullfile (out, "ravlo_kde.m")),
                                       fileread (fullfile (build, "ravlo_kde.m"))));
  addpath (out);
  [p, f] = check_help_file (out, version, "");
  [passed, failed] = deal (passed + p, failed + f);
  rand ("seed", 1);
  mine = results ();
  rmpath (out);
  addpath (build);
  clear ravlo ravlo_bandwidth ravlo_kde
  rand ("seed", 1);
  theirs = results ();
  [passed, failed] = tally (passed, failed, "its module gives the CMake build's results, bit for bit",
                            strcmp (which ("ravlo"), fullfile (build, "ravlo.mex"))
                            && strcmp (which ("ravlo_bandwidth"), fullfile (build, "ravlo_bandwidth.mex"))
                            && strcmp (which ("ravlo_kde"), fullfile (build, "ravlo_kde.mex"))
                            && isequaln (mine, theirs));
catch err
  failed += 1;
  printf ("FAILED: %s\n", err.message);
end_try_catch
confirm_recursive_rmdir (false);
if (exist (out, "dir"))
  rmdir (out, "s");
endif
printf ("%d passed, %d failed\n", passed, failed);
exit (failed > 0);
