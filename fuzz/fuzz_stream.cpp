// The typed stream readers over bytes from anywhere: the same reads run over a memory stream and
// over a file read through the buffered file class, which must agree on every value and on where
// a read fails. Input: a count n (first byte, up to 63), n operation bytes, then the stream.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "kxio.h"
#include "kxmemstream.h"

namespace {

// Runs the operations and writes what each gave, or where it failed, into the log.
void Run(KxInputStreamInterface& stream, const uint8_t* ops, size_t count, std::string& log) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t op = ops[i];
        // arg runs from 1 to 16 and comes from the high nibble; op 0x3B gives arg 4 and operation
        // 11, a ReadLine into a 4-byte buffer.
        const uint32_t arg = (op >> 4) + 1u;
        try {
            // The low nibble runs from 0 to 15, so 14 and 15 wrap to ReadBool and ReadShort.
            switch ((op & 0x0F) % 14) {
            case 0: log += std::to_string(stream.ReadBool()); break;
            case 1: log += std::to_string(stream.ReadShort()); break;
            case 2: log += std::to_string(stream.ReadUnsignedShort()); break;
            case 3: log += std::to_string(stream.ReadInt()); break;
            case 4: log += std::to_string(stream.ReadUnsignedLong()); break;
            case 5: log += std::to_string(stream.ReadUnsignedNative()); break;
            case 6: {
                double d = stream.ReadDouble();
                uint64_t bits;
                // Logging the raw bits compares doubles exactly; a decimal text could round two
                // different values to the same string.
                std::memcpy(&bits, &d, sizeof bits);
                log += std::to_string(bits);
                break;
            }
            case 7: {
                char* text = nullptr;
                stream.ReadCString(&text);
                log += text;
                delete[] text;
                break;
            }
            case 8: log += std::to_string(stream.ReadKxHeader(static_cast<int8_t>(op >> 4))); break;
            case 9: {
                // The last of the arg + 1 zero bytes lies past the length handed to ReadString, so
                // the logged C string ends within the buffer.
                std::vector<char> buffer(arg + 1, '\0');
                stream.ReadString(buffer.data(), arg, static_cast<char>(op & 0xF0));
                log += buffer.data();
                break;
            }
            case 10: {
                KxString text;
                log += stream.ReadString(text, static_cast<char>(op & 0xF0));
                log += text.GetCString();
                break;
            }
            case 11: {
                // The buffer holds no zero at the start, so the memchr check shows whether
                // ReadLine put a terminator within its arg bytes.
                std::vector<char> buffer(arg, 'x');
                uint32_t n = stream.ReadLine(buffer.data(), arg);
                if (std::memchr(buffer.data(), '\0', arg) == nullptr)
                    tvfuzz::Fail("ReadLine left its buffer without a terminator");
                log += std::to_string(n) + buffer.data();
                break;
            }
            case 12: {
                KxString line;
                log += std::to_string(stream.ReadLine(line)) + line.GetCString();
                break;
            }
            case 13: {
                std::vector<char> buffer(arg);
                // Bit 4 is both the flag and part of arg: op 0x1D reads 2 bytes with the flag set,
                // and op 0x0D reads 1 byte without it.
                log += std::to_string(stream.Read(buffer.data(), arg, (op & 0x10) != 0));
                // All arg bytes are appended whatever the count returned; the vector starts
                // zeroed, so bytes left unread log the same in both runs.
                log.append(buffer.data(), arg);
                break;
            }
            }
        } catch (KxException&) {
            // The first failure ends the run, so both logs record where reading stopped and
            // nothing after it.
            log += "|failed";
            return;
        }
        log += "|";
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The count is the first byte mod 64, capped by the bytes that follow; with size 10 and a
    // first byte of 70 it is 6, leaving 3 stream bytes.
    size_t count = std::min<size_t>(data[0] % 64, size - 1);
    const uint8_t* ops = data + 1;
    const uint8_t* bytes = ops + count;
    const size_t length = size - 1 - count;

    std::string fromMemory;
    {
        KxMemoryStream memory(bytes, static_cast<uint32_t>(length));
        Run(memory, ops, count, fromMemory);
    }

    // Only the stream bytes go into the file; the count and operation bytes stay out.
    std::string path = tvfuzz::WriteFile(
        "stream.bin", std::string_view(reinterpret_cast<const char*>(bytes), length));
    std::string fromFile;
    try {
        KxIO file(path.c_str(), kxIORead);
        Run(file, ops, count, fromFile);
    } catch (KxException&) {
        // Read failures are caught inside Run, so an exception here comes from opening the file.
        tvfuzz::Fail("the stream file could not be opened");
    }
    if (fromMemory != fromFile) {
        std::fprintf(stderr, "memory: %s\nfile:   %s\n", fromMemory.c_str(), fromFile.c_str());
        tvfuzz::Fail("a memory stream and a file read the same bytes differently");
    }
    return 0;
}
