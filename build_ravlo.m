function varargout = build_ravlo(outdir)
%BUILD_RAVLO Builds the ravlo, ravlo_bandwidth and ravlo_kde modules and their help files for the host it runs in.
%   build_ravlo          builds into the folder build-octave (in Octave) or
%                        build-matlab (in MATLAB) beside this file
%   build_ravlo(outdir)  builds into outdir
%   d = build_ravlo(...) returns the folder
%
%   In Octave it calls mkoctfile --mex, in MATLAB mex with the 32-bit
%   compatibility dimensions and the module's version script. The version,
%   the flags and the sources are read from CMakeLists.txt beside
%   this file and mex/CMakeLists.txt, the one place they are written. The help file ravlo.m is the
%   manual the new module prints, then the test blocks of
%   tests/octave/help_file_tests.m, as every build of the project writes it;
%   the same for ravlo_bandwidth.m and tests/octave/bandwidth_help_file_tests.m, and
%   for ravlo_kde.m and tests/octave/kde_help_file_tests.m. The
%   date in the manual is today's, or SOURCE_DATE_EPOCH's when that is set.
%   To use the module for good: addpath(outdir); savepath

root = fileparts(mfilename('fullpath'));
inOctave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
if nargin < 1
    if inOctave
        outdir = fullfile(root, 'build-octave');
    else
        outdir = fullfile(root, 'build-matlab');
    end
end
if ~exist(outdir, 'dir')
    mkdir(outdir);
end

cmake = fileread(fullfile(root, 'CMakeLists.txt'));
number = regexp(cmake, 'project\(ravlo VERSION (\d+(?:\.\d+)*)', 'tokens', 'once');
number = number{1};
flags = [listIn(cmake, 'RAVLO_PRODUCT_FLAGS'), listIn(cmake, 'RAVLO_NUMERIC_FLAGS')];
mexCMake = fileread(fullfile(root, 'mex', 'CMakeLists.txt'));
% Each module: its name, its sources and the test blocks of its help file.
modules = {
    'ravlo', [strcat('mex/', listIn(mexCMake, 'RAVLO_ENTRY_SOURCES')), listIn(cmake, 'RAVLO_CORE_SOURCES')], ...
        'help_file_tests.m'
    'ravlo_bandwidth', [strcat('mex/', listIn(mexCMake, 'RAVLO_BANDWIDTH_SOURCES')), ...
        listIn(mexCMake, 'RAVLO_BANDWIDTH_CORE_SOURCES')], 'bandwidth_help_file_tests.m'
    'ravlo_kde', [strcat('mex/', listIn(mexCMake, 'RAVLO_KDE_SOURCES')), listIn(cmake, 'RAVLO_CORE_SOURCES')], ...
        'kde_help_file_tests.m'
};

epoch = getenv('SOURCE_DATE_EPOCH');
if isempty(epoch)
    if inOctave
        epoch = sprintf('%d', floor(time()));
    else
        epoch = sprintf('%d', floor(posixtime(datetime('now', 'TimeZone', 'UTC'))));
    end
end
defines = {['-DRAVLO_VERSION=' number], ['-DRAVLO_BUILD_TIME=' epoch], ['-I' root]};
% The source tree's folder mapped away, so that the help names mex/help.cpp.
cxxflags = [strjoin(flags, ' ') ' -fmacro-prefix-map=' root '/='];

for k = 1:size(modules, 1)
    [name, sources, tests] = modules{k, :};
    sources = cellfun(@(f) fullfile(root, f), sources, 'UniformOutput', false);
    module = buildModule(name, sources, outdir, defines, cxxflags, root, inOctave);
    writeHelpFile(outdir, name, fullfile(root, 'tests', 'octave', tests));
    fprintf('The module is %s, its help file %s.\n', module, fullfile(outdir, [name '.m']));
end
fprintf('To use it for good: addpath(''%s''); savepath\n', outdir);
if nargout > 0
    varargout{1} = outdir;
end
end

% One module from its sources, by mkoctfile in Octave and mex in MATLAB.
function module = buildModule(name, sources, outdir, defines, cxxflags, root, inOctave)
% A module loaded from an earlier build is let go before it is replaced.
clear(name);
if inOctave
    module = fullfile(outdir, [name '.mex']);
    % mkoctfile takes its compiler flags from CXXFLAGS in its environment.
    saved = getenv('CXXFLAGS');
    setenv('CXXFLAGS', cxxflags);
    [output, status] = mkoctfile('--mex', '-DRAVLO_HOST_OCTAVE', defines{:}, '-o', module, sources{:});
    setenv('CXXFLAGS', saved);
    if status ~= 0
        error('build_ravlo: mkoctfile failed for %s:\n%s', name, output);
    end
else
    module = fullfile(outdir, [name '.' mexext]);
    mex('-compatibleArrayDims', '-outdir', outdir, '-output', name, defines{:}, ...
        ['CXXFLAGS=$CXXFLAGS ' cxxflags], ...
        ['LINKEXPORT=-Wl,--version-script,' fullfile(root, 'mex', 'ravlo.map')], sources{:});
end
end

% The words of the first set(NAME ...) in a build file, a word ${OTHER}
% replaced by the words of OTHER's.
function words = listIn(cmake, name)
body = regexp(cmake, ['set\(' name '\s+([^)]*)\)'], 'tokens', 'once');
words = {};
for word = regexp(strtrim(body{1}), '\s+', 'split')
    other = regexp(word{1}, '^\$\{(\w+)\}$', 'tokens', 'once');
    if isempty(other)
        words{end + 1} = word{1}; %#ok<AGROW>
    else
        words = [words, listIn(cmake, other{1})]; %#ok<AGROW>
    end
end
end

% NAME.m: every line the new module prints behind a comment sign, a line
% that is not a comment, then the test blocks from their first line on.
function writeHelpFile(outdir, name, testsFile)
saved = addpath(outdir);
restore = onCleanup(@() path(saved));
clear(name);
manual = evalc(name);
lines = regexp(manual, '\n', 'split');
lines = lines(1:end - 1); % the text ends its last line
tests = fileread(testsFile);
first = regexp(tests, '^%!', 'once', 'lineanchors');
commented = cellfun(@(line) ['%' line char(10)], lines, 'UniformOutput', false);
fid = fopen(fullfile(outdir, [name '.m']), 'w');
fwrite(fid, [commented{:} char(10) tests(first:end)]);
fclose(fid);
% The module was loaded before its help file existed: let it go, so that
% help finds the file on the next call.
clear(name);
end
