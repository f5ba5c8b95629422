## pkg install puts the .m files it builds in the package's folder and the
## compiled ones in its architecture folder. The help files ravlo.m,
## ravlo_bandwidth.m and ravlo_kde.m belong beside their modules, as in every other build:
## moved there.
function post_install (desc)
  arch = [__octave_config_info__("canonical_host_type"), "-", ...
          __octave_config_info__("api_version")];
  archdir = fullfile (desc.archprefix, arch);
  for name = {"ravlo", "ravlo_bandwidth", "ravlo_kde"}
    if (! exist (fullfile (archdir, [name{1} ".mex"]), "file"))
      error ("ravlo: post_install: no %s.mex in %s", name{1}, archdir);
    endif
    [ok, msg] = movefile (fullfile (desc.dir, [name{1} ".m"]), archdir);
    if (! ok)
      error ("ravlo: post_install: cannot move the help file %s.m to %s: %s", name{1}, archdir, msg);
    endif
  endfor
endfunction
