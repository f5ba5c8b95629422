// How long work in the core asks whether to stop: a plain function with the
// context it was given, the host's Ctrl-C query in the modules, null where
// nothing can stop the work.
#pragma once

// Asked now and then during long work, with the context it was given; true
// ends the work.
typedef bool (*StopFn)(void* ctx);
