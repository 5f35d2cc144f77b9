#pragma once
#include <cstddef>
#include <cstdint>

// Machine code lives in private anonymous mappings that are writable while
// they are filled and read-execute afterwards; never both at once.

// Type of every generated function: data is ignored, values are the caller's
// variables (and their derivatives), highIndex is ignored.
using TCompiledFunction = double (*)(void* data, const double* values, std::int64_t highIndex);

// Stands in for the code of an object that holds none: always NaN.
double NoCompiledCode(void* data, const double* values, std::int64_t highIndex);

inline constexpr const char* ecannotmapcode = "Could not reserve memory for the formula's machine code.";
inline constexpr const char* ecannotprotectcode = "Could not make the formula's machine code executable.";

// Maps size bytes read-write; raises EFormulaError(ecannotmapcode) on failure.
void* MapCodeBlock(std::size_t size);
// Switches a filled block to read-execute; raises EFormulaError(ecannotprotectcode).
void ProtectCodeBlock(void* block, std::size_t size);
// Unmaps a block; false when the system refuses.
bool ReleaseCodeBlock(void* block, std::size_t size) noexcept;

// A block being built. It is unmapped on destruction unless Take() handed it on,
// so a failure half way through a generation leaves nothing mapped.
class PendingCodeBlock {
public:
    explicit PendingCodeBlock(std::int32_t size);
    ~PendingCodeBlock();
    PendingCodeBlock(const PendingCodeBlock&) = delete;
    PendingCodeBlock& operator=(const PendingCodeBlock&) = delete;

    std::uint8_t* Data() const { return block_; }
    std::int32_t Size() const { return size_; }
    // Makes the block read-execute and gives up its ownership.
    void* Take();

private:
    std::uint8_t* block_ = nullptr;
    std::int32_t size_ = 0;
};
