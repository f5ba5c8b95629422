## pkg install puts the .m files it builds in the package's folder and the
## compiled ones in its architecture folder. The help file ravlo.m belongs
## beside ravlo.mex, as in every other build: moved there.
function post_install (desc)
  arch = [__octave_config_info__("canonical_host_type"), "-", ...
          __octave_config_info__("api_version")];
  archdir = fullfile (desc.archprefix, arch);
  if (! exist (fullfile (archdir, "ravlo.mex"), "file"))
    error ("ravlo: post_install: no ravlo.mex in %s", archdir);
  endif
  [ok, msg] = movefile (fullfile (desc.dir, "ravlo.m"), archdir);
  if (! ok)
    error ("ravlo: post_install: cannot move the help file to %s: %s", archdir, msg);
  endif
endfunction
