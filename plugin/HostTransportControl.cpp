/*
 * Passes a start or stop request to the host, returning false when no play head or transport
 * control exists.
 */
#include "plugin/HostTransportControl.h"

namespace corvato
{

bool requestHostTransport (juce::AudioPlayHead* playHead, bool shouldPlay)
{
    if (playHead == nullptr || ! playHead->canControlTransport())
        return false;

    playHead->transportPlay (shouldPlay);
    return true;
}

} // namespace corvato
