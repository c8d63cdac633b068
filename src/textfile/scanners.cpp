#include "textfile/scanners.h"

#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool IsUpperLetter(char c) { return c >= 'A' && c <= 'Z'; }

#if defined(__SSE2__)
// A byte of the searched text is compared after OR with Or: 0x20 makes both cases of
// a letter its lower case, and no other byte gives that lower case.
struct ByteProbe {
    __m128i Or;
    __m128i Want;
};

ByteProbe MakeProbe(char c, bool fold)
{
    bool letter = fold && IsUpperLetter(c);
    char orBits = letter ? 0x20 : 0;
    return {_mm_set1_epi8(orBits), _mm_set1_epi8(static_cast<char>(c | orBits))};
}

__m128i ProbeBlock(const ByteProbe& probe, __m128i block)
{
    return _mm_cmpeq_epi8(_mm_or_si128(block, probe.Or), probe.Want);
}

unsigned ProbeHits(const ByteProbe& probe, const char* at)
{
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(block, probe.Or), probe.Want)));
}
#endif

// Whether text stands at `at`; folding, a to z there count as A to Z.
bool TextAt(std::string_view text, bool fold, const char* at)
{
    if (!fold)
        return std::memcmp(at, text.data(), text.size()) == 0;
    for (std::size_t j = 0; j < text.size(); ++j)
        if (UpperChar(at[j]) != text[j])
            return false;
    return true;
}

// The first byte in [from, end) that is no part of a CR LF pair: a LF without
// the CR before it or a byte after a CR that is no LF; end when there is none.
// The byte before from counts as no CR.
const char* FirstLoneLineEnd(const char* from, const char* end)
{
    if (from < end && *from == '\n')
        return from;
    const char* at = from + 1;
#if defined(__SSE2__)
    // A byte is wrong where "it is a LF" and "the byte before it is a CR" differ.
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    while (end - at >= 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1));
        auto wrong = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_xor_si128(_mm_cmpeq_epi8(block, lf), _mm_cmpeq_epi8(before, cr))));
        if (wrong != 0)
            return at + std::countr_zero(wrong);
        at += 16;
    }
#endif
    for (; at < end; ++at)
        if ((*at == '\n') != (at[-1] == '\r'))
            return at;
    return end;
}

}  // namespace

std::size_t LinesAsWritten(const char* from, const char* end, LineEnd lineEnd)
{
    const char* wrong;
    if (lineEnd == LineEnd::Lf) {
        auto* cr = static_cast<const char*>(std::memchr(from, '\r', static_cast<std::size_t>(end - from)));
        wrong = cr ? cr : end;
    } else {
        wrong = FirstLoneLineEnd(from, end);
    }
    // The run ends with the last LF before the first wrong byte.
    const char* cut = wrong;
    while (cut > from && cut[-1] != '\n')
        --cut;
    return static_cast<std::size_t>(cut - from);
}

const char* FindLineEnd(const char* from, const char* end)
{
#if defined(__SSE2__)
    // Sixteen bytes at a time: one compare for each of CR and LF, and the first
    // hit from the bit mask.
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    while (end - from >= 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        auto hits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf))));
        if (hits != 0)
            return from + std::countr_zero(hits);
        from += 16;
    }
#endif
    while (from < end && *from != '\r' && *from != '\n')
        ++from;
    return from;
}

const char* FirstOddByte(const char* from, const char* end, LineEnd ends)
{
    const char* at = from;
    if (ends == LineEnd::CrLf) {
        if (at < end && (*at == '\n' || *at == SubChar))
            return at;
        if (at < end)
            ++at;
    }
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i sub = _mm_set1_epi8(SubChar);
    bool crLf = ends == LineEnd::CrLf;
    auto blockOdd = [&](const char* where) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(where));
        __m128i lineEnd =
            crLf ? _mm_xor_si128(_mm_cmpeq_epi8(block, lf),
                                 _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(where - 1)), cr))
                 : _mm_cmpeq_epi8(block, cr);
        return _mm_or_si128(lineEnd, _mm_cmpeq_epi8(block, sub));
    };
    // Sixty-four bytes a step with one test of the four blocks together; the step
    // that holds an odd byte is looked at again a block at a time.
    for (; end - at >= 64; at += 64) {
        __m128i odd0 = blockOdd(at);
        __m128i odd1 = blockOdd(at + 16);
        __m128i odd2 = blockOdd(at + 32);
        __m128i odd3 = blockOdd(at + 48);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(odd0, odd1), _mm_or_si128(odd2, odd3))) != 0)
            break;
    }
    for (; end - at >= 16; at += 16)
        if (auto bits = static_cast<unsigned>(_mm_movemask_epi8(blockOdd(at))))
            return at + std::countr_zero(bits);
#endif
    for (; at < end; ++at) {
        if (*at == SubChar)
            return at;
        if (ends == LineEnd::CrLf ? (*at == '\n') != (at[-1] == '\r') : *at == '\r')
            return at;
    }
    return end;
}

const char* FindByteThatFits(char want, bool fold, const char* from, const char* end)
{
    if (!(fold && IsUpperLetter(want))) {
        auto* found = static_cast<const char*>(std::memchr(from, want, static_cast<std::size_t>(end - from)));
        return found ? found : end;
    }
    const char* at = from;
#if defined(__SSE2__)
    ByteProbe probe = MakeProbe(want, true);
    for (; end - at >= 16; at += 16)
        if (unsigned hits = ProbeHits(probe, at))
            return at + std::countr_zero(hits);
#endif
    for (; at < end; ++at)
        if (ByteFits(*at, want, true))
            return at;
    return end;
}

const char* FindText(std::string_view text, std::size_t rare, bool fold, const char* from, const char* end)
{
    std::size_t size = text.size();
    if (size == 0 || static_cast<std::size_t>(end - from) < size)
        return end;
    if (size == 1)
        return FindByteThatFits(text[0], fold, from, end);
    // Candidates are the places where both the first byte and the rare one fit;
    // only they are compared whole.
    const char* at = from;
#if defined(__SSE2__)
    ByteProbe first = MakeProbe(text[0], fold);
    ByteProbe other = MakeProbe(text[rare], fold);
    while (static_cast<std::size_t>(end - at) >= size + 15) {
        for (unsigned hits = ProbeHits(first, at) & ProbeHits(other, at + rare); hits != 0; hits &= hits - 1) {
            const char* candidate = at + std::countr_zero(hits);
            if (TextAt(text, fold, candidate))
                return candidate;
        }
        at += 16;
    }
#endif
    for (; static_cast<std::size_t>(end - at) >= size; ++at)
        if (ByteFits(at[0], text[0], fold) && ByteFits(at[rare], text[rare], fold) && TextAt(text, fold, at))
            return at;
    return end;
}

const char* FindByteThenNextOrBlank(char first, char next, bool fold, const char* from, const char* end)
{
    const char* at = from;
#if defined(__SSE2__)
    ByteProbe firstProbe = MakeProbe(first, fold);
    ByteProbe nextProbe = MakeProbe(next, fold);
    const __m128i blank = _mm_set1_epi8(' ');
    // Sixty-four bytes a step with one test of the four blocks together; the step
    // that holds a hit is looked at again a block at a time.
    auto blockHits = [&](const char* block) {
        __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 1));
        __m128i nextOrBlank = _mm_or_si128(ProbeBlock(nextProbe, after), _mm_cmpeq_epi8(after, blank));
        return _mm_and_si128(ProbeBlock(firstProbe, _mm_loadu_si128(reinterpret_cast<const __m128i*>(block))),
                             nextOrBlank);
    };
    for (; end - at >= 65; at += 64) {
        __m128i hits0 = blockHits(at);
        __m128i hits1 = blockHits(at + 16);
        __m128i hits2 = blockHits(at + 32);
        __m128i hits3 = blockHits(at + 48);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(hits0, hits1), _mm_or_si128(hits2, hits3))) != 0)
            break;
    }
    for (; end - at >= 17; at += 16) {
        __m128i hits = blockHits(at);
        if (auto bits = static_cast<unsigned>(_mm_movemask_epi8(hits)))
            return at + std::countr_zero(bits);
    }
#endif
    for (; end - at >= 2; ++at)
        if (ByteFits(at[0], first, fold) && (ByteFits(at[1], next, fold) || at[1] == ' '))
            return at;
    return end;
}

std::uint64_t CountLineFeeds(const char* from, const char* end)
{
    std::uint64_t count = 0;
#if defined(__SSE2__)
    // Four counters of 16 bytes each, summed before a byte of them can overflow.
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;
    while (end - from >= 64) {
        __m128i counters[4] = {zero, zero, zero, zero};
        const char* stop = end - from >= 64 * 255 ? from + 64 * 255 : from + (end - from) / 64 * 64;
        for (; from < stop; from += 64)
            for (int i = 0; i < 4; ++i)
                counters[i] = _mm_sub_epi8(
                    counters[i], _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * i)), lf));
        for (const __m128i& counter : counters)
            sums = _mm_add_epi64(sums, _mm_sad_epu8(counter, zero));
    }
    count = static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
            static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_srli_si128(sums, 8)));
#endif
    for (; from < end; ++from)
        count += *from == '\n';
    return count;
}
