#pragma once

// Writes AccoBundleData as the harmony data bundle: the little-endian binary payload and its
// reproducible gzip wrapping. Used by the bundle builder tool and by tests that need bundles.
//
// Payload layout (all little-endian, floats IEEE binary64):
//   "ACCOBND3", version u32, seven counts u32 (representatives, groups, major templates, minor
//   templates, transition scores, source entries, source notes), then the sections in that order.
//   text = u32 byte length + UTF-8 bytes; number list = u32 count + f64s; number grid = u32 rows +
//   number lists; text grid = u32 rows, each u32 count + texts.
//   Representative: i32 id; texts source type tonic metre mode; f64 reliability; texts chordStyle
//     newLabel progressionStyle pattern rhythm scoreText; i32 cycle; barsRootDegrees number grid;
//     barsTokens text grid.
//   Group: i32 id; u32 variant count; each variant: texts source type tonic metre mode;
//     f64 reliability; texts chordStyle newLabel progressionStyle pattern rhythm; barsTokens text grid.
//     (AccoVariant::groupId is not written: the reader sets it from the group.)
//   Template: f64 weight; u32 id count; i32 ids.   Transition score: number list; f64 score.
//   Source entry: text name; u32 firstNote; u32 noteCount.
//   Source note (6 bytes): u16 startStep, u16 endStep, u8 pitch, u8 velocity.
//
// Gzip wrapping: one gzip member, deflate level 9, header with no file name, no comment, modified
// time 0, extra flags 2 and OS byte 255 (unknown), so the same payload gives the same bytes on every
// platform and every run (for one zlib version).
//
// Nothing is checked here except that every value fits its field in the file: source-note steps
// 0..65535, pitch and velocity 0..255. Use checkBundle (BundleCheck.h) for the data's contract.
//
// Threads: pure functions of their arguments; any thread but the audio thread (they allocate).

#include "engine/bundle/AccoBundle.h"

namespace corvato
{

// Result of a write: ok and the bytes, or not ok and the reason.
struct AccoBundleBytes
{
    bool ok = false;
    juce::String error;
    juce::MemoryBlock bytes;
};

// The uncompressed binary payload of `data`. Fails only when a source note does not fit its field
// ("Source-library note <i> does not fit the bundle format.").
AccoBundleBytes writeAccoPayload (const AccoBundleData& data);

// A gzip stream of `size` bytes at `payload` (any bytes, e.g. a payload cut short for a test).
AccoBundleBytes gzipAccoPayload (const void* payload, size_t size);

// writeAccoPayload followed by gzipAccoPayload: the bytes of an "acco_bundle.bin" resource.
AccoBundleBytes writeAccoBundle (const AccoBundleData& data);

// writeAccoBundle into `file`, written to a temporary sibling that then replaces the file.
// Returns false with a reason in `error` when the data or the file cannot be written.
bool writeAccoBundleFile (const AccoBundleData& data, const juce::File& file, juce::String& error);

} // namespace corvato
