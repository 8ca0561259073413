#include "plugin/PublishedChords.h"

namespace corvato
{

// Why this is safe: a reader announces itself (activeReaders + 1) before it loads the pointer, and
// all accesses are sequentially consistent. When a publisher, after storing the new pointer, sees no
// announced reader, every later reader loads the new pointer or a newer one, so the lists replaced
// before cannot be reached any more and are freed. Otherwise they wait for a later publish.

PublishedChords::PublishedChords()
    : owned (std::make_shared<const ChordList>())
{
    published.store (owned.get());
}

PublishedChords::~PublishedChords()
{
    // No reader may outlive the object; the shared pointers free the lists.
    published.store (nullptr);
}

void PublishedChords::publish (std::shared_ptr<const ChordList> list)
{
    if (list == nullptr)
        list = std::make_shared<const ChordList>();

    const juce::ScopedLock sl (publisherLock);

    retired.push_back (std::move (owned));
    owned = std::move (list);
    published.store (owned.get());

    if (activeReaders.load() == 0)
        retired.clear();
}

std::shared_ptr<const PublishedChords::ChordList> PublishedChords::current() const
{
    const juce::ScopedLock sl (publisherLock);
    return owned;
}

int PublishedChords::retiredCount() const
{
    const juce::ScopedLock sl (publisherLock);
    return (int) retired.size();
}

PublishedChords::Reader::Reader (const PublishedChords& source) noexcept
    : owner (source)
{
    owner.activeReaders.fetch_add (1);
    chords = owner.published.load();
}

PublishedChords::Reader::~Reader() noexcept
{
    owner.activeReaders.fetch_sub (1);
}

} // namespace corvato
