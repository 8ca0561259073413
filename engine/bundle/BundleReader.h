#pragma once

// Reads the harmony data bundle: gzip inflation and the binary payload (layout in BundleWriter.h).
//
// The reader checks the bytes, not the values: every read must find all its bytes, and no count
// read from the payload reserves more elements than the bytes left in the stream could hold, so a
// damaged count drives no large allocation; the read then fails where the bytes run out, with the
// truncation text of the section it was reading. Values (ids, shapes, degrees, references) are the
// data's contract; the loader and checkBundle deal with them.
//
// Failure texts, in payload order: "Acco binary bundle is truncated at header.", "... header is
// invalid.", "... is truncated at version.", "... at section counts.", "... in representatives.",
// "... in progression groups.", "... in progression variants.", "... in concat templates.",
// "... in transition scores.", "... in source-library entries.", "... in source-library notes.";
// inflation adds "Bundled Acco binary data is empty.", "Bundled Acco binary decompressed to an
// empty payload." and the inflation failures below.
//
// Threads: no state between calls; any thread but the audio thread. Memory exhaustion propagates
// as std::bad_alloc.

#include "engine/bundle/AccoBundle.h"

#include <optional>

namespace corvato
{

// Inflates a gzip stream into its payload. The stream must end with its end marker and checksum:
// a stream cut short gives "Bundled Acco binary data is corrupt: the gzip stream is cut short.",
// damaged data gives "Bundled Acco binary data is corrupt: <zlib's reason>." (for example
// "incorrect data check"). Bytes after the gzip member are ignored.
std::optional<juce::MemoryBlock> inflateAccoBundle (const void* data, size_t size, juce::String& error);

// Inflates the gzip resource and reads its payload. `data` and `size` are the embedded bytes.
std::optional<AccoBundleData> decompressAccoBundle (const void* data, size_t size, juce::String& error);

// Reads the payload from `stream`, positioned at its first byte. On success `error` is cleared.
std::optional<AccoBundleData> readAccoBinaryBundle (juce::InputStream& stream, juce::String& error);

// Field readers; each returns true when every byte was there (and, for counts, when the bytes left
// could hold that many elements).
bool readBundleText (juce::InputStream& stream, juce::String& text);
bool readNumberList (juce::InputStream& stream, std::vector<double>& values);
bool readNumberGrid (juce::InputStream& stream, std::vector<std::vector<double>>& rows);
bool readTextGrid (juce::InputStream& stream, std::vector<juce::StringArray>& rows);
bool readConcatTemplates (juce::InputStream& stream, std::uint32_t count, std::vector<AccoConcatTemplate>& templates);

} // namespace corvato
