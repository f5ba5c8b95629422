## -*- texinfo -*-
## @deftypefn {} {[@var{passed}, @var{failed}] =} check_help_file (@var{folder}, @var{version}, @var{date})
## Checks, as a user would see them, the ravlo module and its help file in
## @var{folder}, which must be where @code{ravlo} is found on the path:
## @code{which}, @code{help} (the manual the module prints, word for word,
## with @var{version}, the date @var{date} ("" for any date) and the source
## file mex/help.cpp), @code{lookfor} and @code{test ravlo} (every block of
## the help file passes). Prints one line for each check.
## @end deftypefn
function [passed, failed] = check_help_file (folder, version, date)
  passed = failed = 0;
  module = fullfile (folder, "ravlo.mex");
  helpfile = fullfile (folder, "ravlo.m");
  [passed, failed] = tally (passed, failed, sprintf ("which ravlo finds %s", module),
                            strcmp (which ("ravlo"), module));
  [passed, failed] = tally (passed, failed, "ravlo runs as a MEX file", exist ("ravlo") == 3);
  [passed, failed] = tally (passed, failed, sprintf ("the help file %s is beside it", helpfile),
                            exist (helpfile, "file") == 2);

  manual = evalc ("ravlo");
  [text, format] = get_help_text ("ravlo");
  [passed, failed] = tally (passed, failed, "the help text is the manual the module prints",
                            strcmp (text, manual) && strcmp (format, "plain text"));
  try
    shown = evalc ("help ravlo");
  catch err
    shown = err.message;
  end_try_catch
  [passed, failed] = tally (passed, failed, "help ravlo shows it", ! isempty (strfind (shown, strtrim (manual))));

  if (isempty (date))
    [shape, said] = deal ('[A-Z][a-z]{2} [ \d]\d \d{4}', "a date");
  else
    [shape, said] = deal (date, date);
  endif
  line = ['\n This is version ' strrep(version, ".", '\.') ' from ' shape ' of file mex/help\.cpp\.\n'];
  [passed, failed] = tally (passed, failed, sprintf ("its version line names %s, %s and mex/help.cpp", version, said),
                            ! isempty (regexp (manual, line, "once")));
  [passed, failed] = tally (passed, failed, "lookfor ('kernel density') lists it",
                            any (strcmp (lookfor ("kernel density"), "ravlo")));

  blocks = numel (regexp (fileread (helpfile), '^%!(assert|test|error|fail|warning)\>', "lineanchors"));
  log = [tempname() ".log"];
  [n, nmax] = test ("ravlo", "quiet", log);
  if (n != nmax)
    printf ("%s", fileread (log));
  endif
  unlink (log);
  [passed, failed] = tally (passed, failed, sprintf ("test ravlo passes %d of its %d blocks (%d in the file)", n, nmax, blocks),
                            n == nmax && nmax == blocks && blocks > 0);
endfunction
