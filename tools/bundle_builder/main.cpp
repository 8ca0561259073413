// bundle_builder: makes the harmony data bundle (resources/acco_bundle.bin) from the
// phrase-annotated corpus, or checks a bundle file.
//
//   bundle_builder CORPUS_FOLDER OUTPUT_FILE [--hold-back LIST]
//   bundle_builder --check FILE
//
// LIST is song numbers and ranges, e.g. 701-800 or 5,12-14. Building prints the counts, writes the
// gzip bundle reproducibly and then checks the written file. Exit code 0 on success, 1 on a failed
// build or check, 2 on a usage error.

#include "engine/bundle/BundleCheck.h"
#include "engine/bundle/BundleWriter.h"
#include "tools/bundle_builder/BundleBuild.h"
#include "tools/bundle_builder/CorpusReader.h"

#include <iostream>

namespace
{
// Writes to standard output with std::endl, which flushes each line so progress shows before a
// long build step.
void printLine (const juce::String& text) { std::cout << text << std::endl; }

// Prints the problem and both command forms to standard error and returns 2, the usage-error exit
// code, so main can return its result directly.
int usage (const juce::String& problem)
{
    std::cerr << "bundle_builder: " << problem << "\n"
              << "usage: bundle_builder CORPUS_FOLDER OUTPUT_FILE [--hold-back LIST]\n"
              << "       bundle_builder --check FILE" << std::endl;
    return 2;
}

// Resolves a command-line path against the current working directory; JUCE's getChildFile keeps an
// absolute path as it is, so relative and absolute arguments both work.
juce::File fileFromArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// Times only the check itself, then prints the file size, the report and the verdict, mapping a
// passed report to 0 and anything else to 1.
int runCheck (const juce::File& file)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto report = corvato::checkBundleFile (file);
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    printLine ("check " + file.getFullPathName() + " (" + juce::String (file.getSize()) + " bytes gzip)");
    printLine (report.describe());
    printLine ("check " + juce::String (report.passed() ? "passed" : "FAILED") + " in "
               + juce::String (seconds, 2) + " s");
    return report.passed() ? 0 : 1;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // The check form needs exactly two arguments; "--check" with any other count falls through to
    // the build parsing and is rejected there as an unknown option.
    if (args.size() == 2 && args[0] == "--check")
        return runCheck (fileFromArgument (args[1]));

    corvato::builder::BuildOptions options;
    juce::StringArray positional;
    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--hold-back")
        {
            if (i + 1 >= args.size())
                return usage ("--hold-back needs a list of songs");
            juce::String error;
            // The ++i consumes the list so the loop does not take it as a positional argument; a
            // second --hold-back replaces the first list instead of adding to it.
            auto songs = corvato::builder::parseSongList (args[++i], error);
            if (! songs)
                return usage ("--hold-back: " + error);
            options.holdBack = *songs;
        }
        else if (args[i].startsWith ("--"))
        {
            return usage ("unknown option " + args[i]);
        }
        else
        {
            positional.add (args[i]);
        }
    }
    // Options may sit before, between or after the two paths; only the count of positional
    // arguments is checked.
    if (positional.size() != 2)
        return usage ("expected a corpus folder and an output file");

    options.corpusFolder = fileFromArgument (positional[0]);
    const auto output = fileFromArgument (positional[1]);

    // The printed time covers building, serialising, compressing and writing, but not the check
    // that runs afterwards.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto report = corvato::builder::buildBundleData (options);
    if (! report.ok)
    {
        std::cerr << "bundle_builder: " << report.error << std::endl;
        return 1;
    }

    // Gzip runs only when serialising succeeded; otherwise an empty bytes object is used, and the
    // error printed is the one from the step that failed first.
    const auto payload = corvato::writeAccoPayload (report.data);
    const auto bundle = payload.ok ? corvato::gzipAccoPayload (payload.bytes.getData(), payload.bytes.getSize())
                                   : corvato::AccoBundleBytes {};
    if (! payload.ok || ! bundle.ok)
    {
        std::cerr << "bundle_builder: " << (payload.ok ? bundle.error : payload.error) << std::endl;
        return 1;
    }
    // The parent folder is created first so an output path inside a folder that does not exist yet
    // can still be written.
    if (! output.getParentDirectory().createDirectory() || ! output.replaceWithData (bundle.bytes.getData(), bundle.bytes.getSize()))
    {
        std::cerr << "bundle_builder: cannot write " << output.getFullPathName() << std::endl;
        return 1;
    }
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    printLine (report.describe());
    printLine ("wrote " + output.getFullPathName() + ": " + juce::String ((juce::int64) bundle.bytes.getSize())
               + " bytes gzip, " + juce::String ((juce::int64) payload.bytes.getSize()) + " bytes inflated, built in "
               + juce::String (seconds, 2) + " s");
    // The exit code comes from reading the written file back, so a bundle that builds but fails
    // its own check still exits 1.
    return runCheck (output);
}
