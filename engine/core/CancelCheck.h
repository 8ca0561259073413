#pragma once

// The engine's cancel check: a callable that takes nothing and answers true when the request that
// runs the engine should stop. It is handed by value from the generation job down to every engine
// step; an empty one is never called and counts as "not cancelled". A step that sees true stops at
// once with an empty or absent result, never with an exception.
//
// Threads: the check is called on the thread that runs the engine step (the generation worker).

#include <functional>

namespace corvato
{

using CancelCheck = std::function<bool()>;

// True when the check is set and answers true.
inline bool isCancelled (const CancelCheck& check)
{
    return check && check();
}

} // namespace corvato
