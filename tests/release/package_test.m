## The Octave package as a user gets it: installed with pkg install into a
## temporary prefix and a temporary local package list (SOURCE_DATE_EPOCH
## set, so that the date of its help is known), loaded, checked by
## check_help_file in the folder of its module, tested with pkg test, and
## uninstalled from there. Both pkg install and pkg uninstall are local
## (-local): run as root, a plain pkg uninstall would also remove a ravlo
## installed for every user and rewrite the global package list. The global
## list is only read, and its packages must be as they were at the start.
##   octave-cli package_test.m <ravlo-<version>.tar.gz> <version> [<global list>]
## The global list is Octave's own unless another is named (for the test
## that a global install survives, global_install_test.sh).
## Ends with the line "N passed, M failed" and exits non-zero on a failure.
args = argv ();
[tarball, version] = deal (args{1}, args{2});
if (numel (args) > 2)
  pkg ("global_list", args{3});
endif
addpath (fileparts (mfilename ("fullpath")));
passed = failed = 0;

root = tempname ();
mkdir (root);
cd (root);   # pkg test writes its log here
pkg ("prefix", fullfile (root, "share"), fullfile (root, "lib"));
pkg ("local_list", fullfile (root, "octave_packages"));
setenv ("SOURCE_DATE_EPOCH", "1503532800");   # Aug 24 2017

## The global packages as names, versions, folders and whether each folder
## is there: what a rewrite of the list with the same packages keeps, and a
## removal does not. The list is the machine's and may hold anything, a
## stale entry whose folder has gone among it: the test asks only that the
## package test change none of it.
function list = global_packages ()
  [~, global_list] = pkg ("list");
  list = cellfun (@(d) sprintf ("%s %s %s %d", d.name, d.version, d.dir, isfolder (d.dir)), global_list,
                  "uniformoutput", false);
endfunction
globals = global_packages ();
try
  pkg ("install", "-local", tarball);
  pkg ("load", "ravlo");
  installed = pkg ("list");
  desc = installed{cellfun (@(d) strcmp (d.name, "ravlo"), installed)};
  [passed, failed] = tally (passed, failed, sprintf ("pkg install and pkg load ravlo %s, in the temporary prefix", version),
                            strcmp (desc.version, version) && strncmp (desc.dir, root, numel (root)));
  folder = fileparts (which ("ravlo"));
  [passed, failed] = tally (passed, failed, sprintf ("the module is in the package's architecture folder %s", folder),
                            strncmp (folder, desc.archprefix, numel (desc.archprefix)));
  [passed, failed] = tally (passed, failed, "no help file is left in the folder of .m files",
                            ! exist (fullfile (desc.dir, "ravlo.m"), "file")
                            && ! exist (fullfile (desc.dir, "ravlo_bandwidth.m"), "file")
                            && ! exist (fullfile (desc.dir, "ravlo_kde.m"), "file"));
  [passed, failed] = tally (passed, failed, "ravlo_bandwidth.mex and its help file are beside ravlo's",
                            strcmp (which ("ravlo_bandwidth"), fullfile (folder, "ravlo_bandwidth.mex"))
                            && exist (fullfile (folder, "ravlo_bandwidth.m"), "file") == 2);
  [passed, failed] = tally (passed, failed, "ravlo_kde.mex and its help file are beside ravlo's, and it runs",
                            strcmp (which ("ravlo_kde"), fullfile (folder, "ravlo_kde.mex"))
                            && exist (fullfile (folder, "ravlo_kde.m"), "file") == 2
                            && isequal (ravlo_kde ([1 2 4], 0:2), ravlo (0:2, [1 2 4])));
  [p, f] = check_help_file (folder, version, "Aug 24 2017");
  [passed, failed] = deal (passed + p, failed + f);
  news = evalc ("news ravlo");
  [passed, failed] = tally (passed, failed, sprintf ("news ravlo shows NEWS.md, from its dated section for %s, ravlo_bandwidth in it", version),
                            ! isempty (regexp (news, ["^## ravlo " regexptranslate("escape", version) " \\(\\d{4}-\\d\\d-\\d\\d\\)$"], "lineanchors"))
                            && ! isempty (strfind (news, "ravlo_bandwidth")));

  report = evalc ('pkg ("test", "ravlo")');
  pass = str2double (regexp (report, 'PASS\s+(\d+)', "tokens", "once"));
  fail = str2double (regexp (report, 'FAIL\s+(\d+)', "tokens", "once"));
  ok = isequal (fail, 0) && pass > 0;
  if (! ok)
    printf ("%s", report);
  endif
  [passed, failed] = tally (passed, failed, sprintf ("pkg test ravlo: %d passed, %d failed", pass, fail), ok);

  pkg ("uninstall", "-local", "ravlo");
  [passed, failed] = tally (passed, failed, "pkg uninstall -local removes both folders",
                            ! exist (desc.dir, "dir") && ! exist (desc.archprefix, "dir"));
  [local_list, ~] = pkg ("list");
  [passed, failed] = tally (passed, failed, "and leaves no ravlo in the local list",
                            ! any (cellfun (@(d) strcmp (d.name, "ravlo"), local_list)));
catch err
  failed += 1;
  printf ("FAILED: %s\n", err.message);
end_try_catch
after = global_packages ();
[passed, failed] = tally (passed, failed, sprintf ("the global packages (%d) are as they were, their folders too", numel (globals)),
                          isequal (after, globals));
cd (tempdir ());
confirm_recursive_rmdir (false);
rmdir (root, "s");
printf ("%d passed, %d failed\n", passed, failed);
exit (failed > 0);
