// Worker threads kept from call to call: started on first use, parked
// between calls, woken for each team, and ended by poolStop (which the entry
// registers with the host for when the module is cleared) or when the
// module is unloaded. A team's members are whoever arrives while it works:
// the work is shared out in items that any member takes, so a worker that
// arrives late, or never, changes the time and not the result.
#pragma once

// A team's work: every member calls it once with arg (host: on the thread
// that called poolRun) and returns when no item is left for it.
typedef void (*TeamFn)(void* arg, bool host);

// Runs fn(arg, true) on the calling thread and fn(arg, false) on up to helpers
// parked workers (started if the pool holds fewer), and returns once the calling thread's
// fn has returned and every worker that joined has finished; no worker joins
// after that. Meanwhile the calling thread calls waiting(arg) (if not null)
// about every waitingS seconds. Without helpers, or while another thread
// holds the pool, fn runs on the calling thread alone. Returns how many
// workers joined.
int poolRun(int helpers, TeamFn fn, void* arg, void (*waiting)(void*), double waitingS);

// Ends the parked workers and waits for them to exit; the next poolRun
// starts them again. Only between calls of poolRun.
void poolStop();

// How many workers the pool holds now.
int poolSize();
