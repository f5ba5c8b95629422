// How long work in the core asks whether to stop: a plain function, the
// host's Ctrl-C query in the modules, null where nothing can stop it.
#pragma once

// True once the work should end (the user pressed Ctrl-C).
typedef bool (*StopFn)();
