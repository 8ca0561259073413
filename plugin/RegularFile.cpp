#include "plugin/RegularFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvato
{
namespace
{
    // Closes the descriptor it holds when it goes out of scope.
    struct Descriptor
    {
        explicit Descriptor (int fileDescriptor) noexcept : fd (fileDescriptor) {}
        ~Descriptor() { if (fd >= 0) ::close (fd); }
        Descriptor (const Descriptor&) = delete;
        Descriptor& operator= (const Descriptor&) = delete;

        const int fd;
    };
} // namespace

RegularFileRead readRegularFile (const juce::File& file, std::int64_t maxBytes, juce::MemoryBlock& bytes)
{
    const auto pathText = file.getFullPathName();
    const char* const path = pathText.toRawUTF8();
    struct stat info {};

    if (::stat (path, &info) != 0)
        return RegularFileRead::unopenable;

    if (! S_ISREG (info.st_mode))
        return RegularFileRead::notRegular;

    const Descriptor opened (::open (path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));

    if (opened.fd < 0 || ::fstat (opened.fd, &info) != 0)
        return RegularFileRead::unopenable;

    if (! S_ISREG (info.st_mode))
        return RegularFileRead::notRegular;

    if ((std::int64_t) info.st_size > maxBytes)
        return RegularFileRead::tooLarge;

    // Room for the file's size and one byte more, which tells a file that grew while it was read;
    // the room doubles while it keeps growing, up to the limit and the byte past it.
    std::int64_t room = (std::int64_t) info.st_size + 1;
    std::int64_t total = 0;
    bytes.setSize ((size_t) room);

    for (;;)
    {
        if (total == room)
        {
            if (room > maxBytes)
                break;

            room = juce::jmin (room * 2, maxBytes + 1);
            bytes.setSize ((size_t) room);
        }

        const auto got = ::read (opened.fd, static_cast<char*> (bytes.getData()) + total, (size_t) (room - total));

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0)
            return RegularFileRead::unopenable;

        if (got == 0)
            break;

        total += got;
    }

    bytes.setSize ((size_t) total);
    return total > maxBytes ? RegularFileRead::tooLarge : RegularFileRead::ok;
}

} // namespace corvato
