// Contents built from a short recipe, so that a fuzzer's byte mutations reach the shapes that
// matter to a delta encoder (long runs, repeats, tables of fixed-size records, copies of the old
// content shifted, moved or edited in a few bytes) instead of only noise, and a few bytes of
// input stand for hundreds of KiB of content. The same recipe always builds the same bytes.
//
// A recipe is a sequence of steps, each an op byte and its arguments; the steps append to the
// content or change what it holds. A recipe that ends inside a step reads the missing bytes as 0.
// The low 6 bits of the op byte choose the step (modulo the number of steps); the top 2 bits
// scale its length argument. A length is 16 bits, an exponent E in the top 4 and a mantissa M in
// the low 12: M >> (12 - E) bytes for E up to 12, M << (E - 12) above, then shifted left by
// 3 * scale. Lengths of every order of magnitude are then about as likely, so that a mutated
// recipe makes a 200-byte content as often as a 200-KiB one. Positions and offsets are 24-bit
// numbers taken modulo the size they fall in. COPY copies from a reference: for a new content
// the old one, for an old content the bytes built so far.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "codec/patch_samples.h"
#include "common/bytes.h"

namespace pelk::fuzz {

enum class Step : std::uint8_t {
    literal,    // count byte C, then C + 1 bytes appended as they are
    random,     // length, seed byte: test::random_bytes; the same seed gives the same prefix
    text,       // length, seed byte: test::text_bytes
    program,    // length, seed byte, 16-bit shift: test::program_bytes with its addresses shifted
    table,      // length, seed byte, 16-bit shift: test::address_table_bytes with its addresses shifted
    records,    // length, record size byte R (4 + R % 61), seed byte: records of one template each
                // starting with a 32-bit counter that grows by 1 + seed
    run,        // length, byte value: one value repeated
    repeat,     // length, 16-bit distance D: the bytes D + 1 back from the end, copied forward as
                // they are appended (a distance shorter than the length repeats them)
    copy,       // length, 24-bit offset: the reference's bytes from the offset on
    set_byte,   // 24-bit position, byte value: one byte of the content replaced
    erase,      // 24-bit position, length: bytes taken out of the content
    add_words,  // 24-bit position, length, stride byte S (4 + S % 61), 16-bit delta: the delta
                // added to each 32-bit little-endian word at position + k * stride in that range,
                // as when a table's addresses move
    count,
};

inline constexpr std::size_t STEP_COUNT = static_cast<std::size_t>(Step::count);

namespace recipe_detail {

// Reads a recipe's bytes in order; past its end every byte reads as 0.
class Reader {
public:
    explicit Reader(ByteView bytes) : bytes_(bytes) {}
    [[nodiscard]] bool done() const { return at_ >= bytes_.size(); }
    std::uint8_t byte() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
    std::uint32_t number(int width) {
        std::uint32_t value = 0;
        for (int i = 0; i < width; ++i) value |= std::uint32_t{byte()} << (8 * i);
        return value;
    }
    ByteView take(std::size_t count) {
        const ByteView out = bytes_.subspan(at_, std::min(count, bytes_.size() - at_));
        at_ += out.size();
        return out;
    }

private:
    ByteView bytes_;
    std::size_t at_ = 0;
};

inline std::size_t step_size(std::uint8_t size_byte) { return 4 + size_byte % 61; }

}  // namespace recipe_detail

// The content that `recipe` builds, never more than `cap` bytes: a step that would pass the cap
// appends only what fits. `reference` is what COPY copies from; without one it copies from the
// content itself.
inline Bytes build_content(ByteView recipe, std::optional<ByteView> reference, std::size_t cap) {
    using recipe_detail::step_size;
    recipe_detail::Reader in(recipe);
    Bytes out;
    const auto append = [&](const Bytes& bytes) {
        const std::size_t n = std::min(bytes.size(), cap - out.size());
        out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    };
    const auto position = [&](std::size_t size) {
        const std::uint32_t value = in.number(3);
        return size == 0 ? 0 : value % size;
    };
    while (!in.done()) {
        const std::uint8_t op = in.byte();
        const auto step = static_cast<Step>((op & 0x3F) % STEP_COUNT);
        const auto length = [&] {
            const std::uint32_t value = in.number(2);
            const unsigned exponent = value >> 12;
            const std::size_t mantissa = value & 0xFFF;
            const std::size_t bytes = exponent <= 12 ? mantissa >> (12 - exponent) : mantissa << (exponent - 12);
            return bytes << (3 * (op >> 6));
        };
        // What fits below the cap: the generators are asked for no more than that.
        const auto room = [&](std::size_t wanted) { return std::min(wanted, cap - out.size()); };
        switch (step) {
            case Step::literal: {
                const ByteView bytes = in.take(std::size_t{in.byte()} + 1);
                append(Bytes(bytes.begin(), bytes.end()));
                break;
            }
            case Step::random: {
                const std::size_t n = room(length());
                append(test::random_bytes(n, in.byte()));
                break;
            }
            case Step::text: {
                const std::size_t n = room(length());
                append(test::text_bytes(n, in.byte()));
                break;
            }
            case Step::program: {
                const std::size_t n = room(length());
                const std::uint8_t seed = in.byte();
                append(test::program_bytes(n, seed, in.number(2)));
                break;
            }
            case Step::table: {
                const std::size_t n = room(length());
                const std::uint8_t seed = in.byte();
                append(test::address_table_bytes(n, seed, in.number(2)));
                break;
            }
            case Step::records: {
                const std::size_t n = room(length());
                const std::size_t record = step_size(in.byte());
                const std::uint8_t seed = in.byte();
                const Bytes body = test::random_bytes(record, seed);
                Bytes bytes(n);
                for (std::size_t i = 0; i < n; ++i) {
                    const std::uint32_t counter = static_cast<std::uint32_t>(i / record) * (1u + seed);
                    const std::size_t at = i % record;
                    bytes[i] = at < 4 ? static_cast<std::uint8_t>(counter >> (8 * at)) : body[at];
                }
                append(bytes);
                break;
            }
            case Step::run: {
                const std::size_t n = room(length());
                append(Bytes(n, in.byte()));
                break;
            }
            case Step::repeat: {
                const std::size_t n = room(length());
                const std::size_t distance = std::size_t{in.number(2)} + 1;
                if (out.empty()) break;
                std::size_t from = out.size() - std::min(distance, out.size());
                for (std::size_t i = 0; i < n; ++i) out.push_back(out[from++]);
                break;
            }
            case Step::copy: {
                const std::size_t n = room(length());
                if (reference) {
                    const std::size_t from = position(reference->size());
                    const ByteView bytes = reference->subspan(from, std::min(n, reference->size() - from));
                    append(Bytes(bytes.begin(), bytes.end()));
                } else {
                    // The bytes copied may be ones this step appended: a copy over its own end repeats.
                    const std::size_t from = position(out.size());
                    for (std::size_t i = 0; i < n && !out.empty(); ++i) out.push_back(out[from + i]);
                }
                break;
            }
            case Step::set_byte: {
                const std::size_t at = position(out.size());
                const std::uint8_t value = in.byte();
                if (!out.empty()) out[at] = value;
                break;
            }
            case Step::erase: {
                const std::size_t at = position(out.size());
                const std::size_t n = std::min(length(), out.size() - at);
                const auto begin = out.begin() + static_cast<std::ptrdiff_t>(at);
                out.erase(begin, begin + static_cast<std::ptrdiff_t>(n));
                break;
            }
            case Step::add_words: {
                const std::size_t at = position(out.size());
                const std::size_t end = at + std::min(length(), out.size() - at);
                const std::size_t stride = step_size(in.byte());
                const std::uint32_t delta = in.number(2);
                for (std::size_t word = at; word + 4 <= end; word += stride) {
                    std::uint32_t value = 0;
                    for (int i = 0; i < 4; ++i) value |= std::uint32_t{out[word + i]} << (8 * i);
                    value += delta;
                    for (int i = 0; i < 4; ++i) out[word + i] = static_cast<std::uint8_t>(value >> (8 * i));
                }
                break;
            }
            case Step::count:
                break;
        }
    }
    return out;
}

// Writes recipes, for the programs that make seed inputs. A length is written exactly up to 4095
// bytes, and above that rounded down to a multiple of the smallest power of two that lets its
// mantissa hold it.
class RecipeWriter {
public:
    RecipeWriter& literal(ByteView bytes) {
        for (std::size_t at = 0; at < bytes.size(); at += 256) {
            const std::size_t n = std::min<std::size_t>(256, bytes.size() - at);
            op(Step::literal, 0).byte(static_cast<std::uint8_t>(n - 1));
            out_.insert(out_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        return *this;
    }
    RecipeWriter& random(std::size_t length, std::uint8_t seed) { return sized(Step::random, length).byte(seed); }
    RecipeWriter& text(std::size_t length, std::uint8_t seed) { return sized(Step::text, length).byte(seed); }
    RecipeWriter& program(std::size_t length, std::uint8_t seed, std::uint16_t shift) {
        return sized(Step::program, length).byte(seed).number(shift, 2);
    }
    RecipeWriter& table(std::size_t length, std::uint8_t seed, std::uint16_t shift) {
        return sized(Step::table, length).byte(seed).number(shift, 2);
    }
    RecipeWriter& records(std::size_t length, std::size_t record, std::uint8_t seed) {
        return sized(Step::records, length).byte(static_cast<std::uint8_t>(record - 4)).byte(seed);
    }
    RecipeWriter& run(std::size_t length, std::uint8_t value) { return sized(Step::run, length).byte(value); }
    RecipeWriter& repeat(std::size_t length, std::uint16_t distance) {
        return sized(Step::repeat, length).number(distance - 1u, 2);
    }
    RecipeWriter& copy(std::size_t length, std::uint32_t offset) { return sized(Step::copy, length).number(offset, 3); }
    RecipeWriter& set_byte(std::uint32_t position, std::uint8_t value) {
        return op(Step::set_byte, 0).number(position, 3).byte(value);
    }
    RecipeWriter& erase(std::uint32_t position, std::size_t length) {
        const Length l = length_of(length);
        return op(Step::erase, l.scale).number(position, 3).number(l.field, 2);
    }
    RecipeWriter& add_words(std::uint32_t position, std::size_t length, std::size_t stride, std::uint16_t delta) {
        const Length l = length_of(length);
        return op(Step::add_words, l.scale)
            .number(position, 3)
            .number(l.field, 2)
            .byte(static_cast<std::uint8_t>(stride - 4))
            .number(delta, 2);
    }
    [[nodiscard]] const Bytes& bytes() const { return out_; }

private:
    // The op byte's scale and the 16-bit length field for `length`.
    struct Length {
        unsigned scale;
        std::uint32_t field;
    };
    static Length length_of(std::size_t length) {
        unsigned shift = 0;
        while ((length >> shift) > 0xFFF) ++shift;
        const unsigned exponent = 12 + shift % 3;
        return {shift / 3, static_cast<std::uint32_t>(exponent << 12 | (length >> shift))};
    }
    RecipeWriter& op(Step step, unsigned scale) {
        return byte(static_cast<std::uint8_t>(scale << 6 | static_cast<unsigned>(step)));
    }
    RecipeWriter& sized(Step step, std::size_t length) {
        const Length l = length_of(length);
        return op(step, l.scale).number(l.field, 2);
    }
    RecipeWriter& byte(std::uint8_t value) {
        out_.push_back(value);
        return *this;
    }
    RecipeWriter& number(std::uint32_t value, int width) {
        for (int i = 0; i < width; ++i) out_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        return *this;
    }
    Bytes out_;
};

}  // namespace pelk::fuzz
