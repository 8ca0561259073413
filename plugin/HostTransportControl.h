#pragma once

// Asking the host to start or stop its transport (used while capturing a take).
//
// The framework exposes transport control on the play head (AudioPlayHead::canControlTransport and
// AudioPlayHead::transportPlay). Only some hosts and wrappers implement it; the framework's VST3
// client on Linux and Windows does not, so there the request is a no-op and the user starts and
// stops playback in the host. Nothing here fails: a host that gives no control is simply not asked.
//
// Threads: message thread. The play head belongs to the host wrapper and outlives the processor's
// use of it; the request does not wait for the host to act.

#include <juce_audio_basics/juce_audio_basics.h>

namespace corvato
{

// True when the host let the plug-in control its transport and the request was passed on.
bool requestHostTransport (juce::AudioPlayHead* playHead, bool shouldPlay);

} // namespace corvato
