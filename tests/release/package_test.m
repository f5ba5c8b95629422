## The Octave package as a user gets it: installed with pkg install into a
## temporary prefix (SOURCE_DATE_EPOCH set, so that the date of its help is
## known), loaded, checked by check_help_file in the folder of its module,
## tested with pkg test, and uninstalled.
##   octave-cli package_test.m <ravlo-<version>.tar.gz> <version>
## Ends with the line "N passed, M failed" and exits non-zero on a failure.
args = argv ();
[tarball, version] = deal (args{1}, args{2});
addpath (fileparts (mfilename ("fullpath")));
passed = failed = 0;

root = tempname ();
mkdir (root);
cd (root);   # pkg test writes its log here
pkg ("prefix", fullfile (root, "share"), fullfile (root, "lib"));
pkg ("local_list", fullfile (root, "octave_packages"));
setenv ("SOURCE_DATE_EPOCH", "1503532800");   # Aug 24 2017
try
  pkg ("install", "-local", tarball);
  pkg ("load", "ravlo");
  installed = pkg ("list");
  desc = installed{cellfun (@(d) strcmp (d.name, "ravlo"), installed)};
  [passed, failed] = tally (passed, failed, sprintf ("pkg install and pkg load ravlo %s", version),
                            strcmp (desc.version, version));
  folder = fileparts (which ("ravlo"));
  [passed, failed] = tally (passed, failed, sprintf ("the module is in the package's architecture folder %s", folder),
                            strncmp (folder, desc.archprefix, numel (desc.archprefix)));
  [passed, failed] = tally (passed, failed, "no help file is left in the folder of .m files",
                            ! exist (fullfile (desc.dir, "ravlo.m"), "file")
                            && ! exist (fullfile (desc.dir, "ravlo_bandwidth.m"), "file"));
  [passed, failed] = tally (passed, failed, "ravlo_bandwidth.mex and its help file are beside ravlo's",
                            strcmp (which ("ravlo_bandwidth"), fullfile (folder, "ravlo_bandwidth.mex"))
                            && exist (fullfile (folder, "ravlo_bandwidth.m"), "file") == 2);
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

  pkg ("uninstall", "ravlo");
  [passed, failed] = tally (passed, failed, "pkg uninstall removes both folders",
                            ! exist (desc.dir, "dir") && ! exist (desc.archprefix, "dir"));
catch err
  failed += 1;
  printf ("FAILED: %s\n", err.message);
end_try_catch
cd (tempdir ());
confirm_recursive_rmdir (false);
rmdir (root, "s");
printf ("%d passed, %d failed\n", passed, failed);
exit (failed > 0);
