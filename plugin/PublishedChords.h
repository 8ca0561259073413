#pragma once

// The chord list that the audio thread tracks, handed over from the other threads without the audio
// thread ever locking, allocating or freeing.
//
// A published list is immutable and replaced whole. Publishers (message thread, or the host's thread
// in prepareToPlay) store the new list and keep ownership of every list the audio thread may still
// be reading; a replaced list is freed by a later publish, or by the destructor, once no reader is
// inside a read. The audio thread reads through a Reader, which is two atomic counter updates and
// one atomic pointer load.
//
// Threads: publish() from any thread but the audio thread (it allocates and takes a publisher lock);
// Reader from the audio thread (any thread works, none of it blocks). The object must outlive every
// Reader.

#include "engine/core/HarmonyTypes.h"

#include <atomic>
#include <memory>
#include <vector>

namespace corvato
{

class PublishedChords
{
public:
    using ChordList = std::vector<ChordEvent>;

    PublishedChords();
    ~PublishedChords();

    // Replaces the published list (the previous one stays alive while a reader may hold it).
    void publish (std::shared_ptr<const ChordList> list);

    // The list currently published (publisher side; takes the publisher lock).
    std::shared_ptr<const ChordList> current() const;

    // A read of the published list, valid for the reader's lifetime.
    class Reader
    {
    public:
        explicit Reader (const PublishedChords& source) noexcept;
        ~Reader() noexcept;

        const ChordList& list() const noexcept { return *chords; }

        Reader (const Reader&) = delete;
        Reader& operator= (const Reader&) = delete;

    private:
        const PublishedChords& owner;
        const ChordList* chords;
    };

    // Number of replaced lists still kept alive (for tests).
    int retiredCount() const;

private:
    mutable juce::CriticalSection publisherLock;
    std::shared_ptr<const ChordList> owned;                   // under publisherLock
    std::vector<std::shared_ptr<const ChordList>> retired;    // under publisherLock
    std::atomic<const ChordList*> published { nullptr };
    mutable std::atomic<int> activeReaders { 0 };

    JUCE_DECLARE_NON_COPYABLE (PublishedChords)
};

} // namespace corvato
