// Deflate coder throughput and compression ratio, side by side with zlib, on
// source text, mesh-like float arrays and image rows.
//   Encode/<coder>/<input>: MB/s of input compressed; counter "ratio" is
//   input bytes / packed bytes.
//   Decode/<coder>/<input>: MB/s of output decoded (ours = LZCOMPRESS reading
//   the stream, zlib = zlib's inflate).
#include "core/lzcompress.h"
#include "tests/core/storage_corpus.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Every source file of the repository, up to about 1 MB.
Bytes SourceText() {
#ifdef ENGINE_SOURCE_DIR
    const std::string root = ENGINE_SOURCE_DIR;
#else
    std::string root = __FILE__;  // may be relative to the build folder
    // If "/bench/" is not in the path, rfind gives npos and substr keeps the whole string. That is
    // a file and has no "/core" under it, so the test below falls back to CorpusSourceText.
    root = root.substr(0, root.rfind("/bench/"));
#endif
    if (root.empty() || !std::filesystem::exists(root + "/core")) return CorpusSourceText(1u << 20);
    std::vector<std::string> files;
    std::error_code ec;
    // The error_code forms end the walk on a directory error instead of throwing, and the files
    // gathered so far are still used.
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::string p = it->path().string();
        // This is a substring match on the path, so names such as build-release or .github are
        // left out too.
        if (p.find("/build") != std::string::npos || p.find("/.git") != std::string::npos) continue;
        std::string ext = it->path().extension().string();
        if (it->is_regular_file() && (ext == ".cpp" || ext == ".h" || ext == ".md")) files.push_back(p);
    }
    // Directory order is unspecified. Sorting makes the size cut below keep the same files on each
    // run over the same tree.
    std::sort(files.begin(), files.end());
    Bytes out;
    for (const std::string& f : files) {
        FILE* fp = fopen(f.c_str(), "rb");
        if (!fp) continue;
        unsigned char buf[8192];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, fp)) > 0) out.insert(out.end(), buf, buf + n);
        fclose(fp);
        // The limit is tested after a whole file has been appended, so the text can pass 1 MB by
        // part of the last file.
        if (out.size() > (1u << 20)) break;
    }
    // Under 64 KB the text is too short to measure on, so it is replaced as a whole, not topped
    // up.
    if (out.size() < 65536) out = CorpusSourceText(1u << 20);
    return out;
}

// Built once, on the first call, which comes from the registration at the end of the file. The
// benchmarks refer to the items by index, 0 to 2, so their order and number must match that loop.
const std::vector<CorpusItem>& Inputs() {
    static const std::vector<CorpusItem> inputs = {
        {"text", SourceText()},
        {"mesh", CorpusMeshFloats(200, 300)},
        {"image", CorpusImageRows(512, 512, 11)},
    };
    return inputs;
}

// The values index kCoderNames, so both lists must keep the same order.
enum Coder { OURS_NORMAL, OURS_QUICK, ZLIB_1, ZLIB_6 };
const char* const kCoderNames[] = {"ours_normal", "ours_quick", "zlib_1", "zlib_6"};

// One coder object serves both encoding and decoding and is never deleted. Its packedCount,
// expectedSize and error belong to the latest call, so read them before the next one.
LZCOMPRESS& Shared() {
    static LZCOMPRESS* c = new LZCOMPRESS;
    return *c;
}

Bytes Compress(Coder coder, const Bytes& in) {
    if (coder == OURS_NORMAL || coder == OURS_QUICK) {
        LZCOMPRESS& c = Shared();
        char* p = coder == OURS_NORMAL ? c.LZ77_Huffman((const char*)in.data(), (unsigned)in.size())
                                       : c.QuickLZ77_Huffman((const char*)in.data(), (unsigned)in.size());
        Bytes out(p, p + c.packedCount);
        // The coder hands over a malloc'd buffer that the caller must free, hence the copy into a
        // vector first. Copy and free are part of the encode time.
        free(p);
        return out;
    }
    z_stream z{};
    // Window bits of -15 ask for a raw deflate stream with no zlib header or checksum. The inflate
    // calls in this file must pass -15 as well.
    deflateInit2(&z, coder == ZLIB_1 ? 1 : 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound covers the worst case for these settings, so one deflate call with Z_FINISH can
    // complete the stream. It needs the initialised z.
    Bytes out(deflateBound(&z, in.size()));
    z.next_in = const_cast<unsigned char*>(in.data());
    z.avail_in = (uInt)in.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The raw deflate stream inflated by zlib gives back exactly `in`.
bool InflatesTo(const Bytes& packed, const Bytes& in) {
    // The spare byte exposes a stream that decodes to too much: total_out then becomes in.size() +
    // 1 instead of stopping at a matching length.
    Bytes out(in.size() + 1);
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<unsigned char*>(packed.data());
    z.avail_in = (uInt)packed.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    inflate(&z, Z_SYNC_FLUSH);
    bool same = z.total_out == in.size() && std::equal(in.begin(), in.end(), out.begin());
    inflateEnd(&z);
    return same;
}

// Our decoder reads the stream back to exactly `in`.
bool OursDecodesTo(const Bytes& packed, const Bytes& in) {
    LZCOMPRESS& c = Shared();
    Bytes out(in.size() + 1);
    // The coder is shared, so the expected size is set again before each decode rather than left
    // over from another input.
    c.expectedSize = (unsigned)in.size();
    unsigned n = c.DEFLATE_block((const char*)packed.data(), (unsigned)packed.size(), (char*)out.data(), 0);
    return n == in.size() && c.error == LZ_OK && std::equal(in.begin(), in.end(), out.begin());
}

void Encode(benchmark::State& state, Coder coder, int input) {
    const Bytes& in = Inputs()[input].data;
    size_t packed = 0;
    Bytes last;
    // The swap keeps the newest stream for the check after the loop without copying it. The size
    // is taken before the swap, because afterwards `out` holds the previous stream.
    for (auto _ : state) {
        Bytes out = Compress(coder, in);
        packed = out.size();
        benchmark::DoNotOptimize(out.data());
        last.swap(out);
    }
    // What was timed must decode to the input: our streams (whose dynamic
    // codes may be incomplete) by our decoder, zlib's by zlib.
    if (!(coder == ZLIB_1 || coder == ZLIB_6 ? InflatesTo(last, in) : OursDecodesTo(last, in)))
        state.SkipWithError("the encoded stream does not round-trip");
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)in.size());
    state.counters["ratio"] = (double)in.size() / (double)packed;
}

// Times our decoder on streams from all four coders, zlib's included. The packing is done before
// the loop, so only DEFLATE_block is measured.
void DecodeOurs(benchmark::State& state, Coder coder, int input) {
    const Bytes& in = Inputs()[input].data;
    Bytes packed = Compress(coder, in);
    Bytes out(in.size());
    LZCOMPRESS& c = Shared();
    for (auto _ : state) {
        c.expectedSize = (unsigned)in.size();
        unsigned n = c.DEFLATE_block((const char*)packed.data(), (unsigned)packed.size(), (char*)out.data(), 0);
        if (n != in.size() || c.error != LZ_OK) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    // Compares the output of the last iteration, outside the timing. `out` has exactly the input's
    // size here, so whole vectors can be compared.
    if (out != in) state.SkipWithError("decoded bytes differ from the input");
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)in.size());
    state.counters["ratio"] = (double)in.size() / (double)packed.size();
}

void DecodeZlib(benchmark::State& state, Coder coder, int input) {
    const Bytes& in = Inputs()[input].data;
    Bytes packed = Compress(coder, in);
    Bytes out(in.size() + 1);
    for (auto _ : state) {
        // Set-up and tear-down of the inflate state are inside the timed loop. The zeroed z_stream
        // selects zlib's default allocators.
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = packed.data();
        z.avail_in = (uInt)packed.size();
        z.next_out = out.data();
        z.avail_out = (uInt)out.size();
        inflate(&z, Z_SYNC_FLUSH);
        if (z.total_out != in.size()) state.SkipWithError("zlib decode failed");
        inflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
    }
    // `out` is one byte longer than the input, so std::equal over the input's range is used
    // instead of comparing the vectors.
    if (!std::equal(in.begin(), in.end(), out.begin())) state.SkipWithError("decoded bytes differ from the input");
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)in.size());
}

// The lambda runs during static initialisation, so the benchmarks are registered before main
// starts; the stored 0 has no use of its own. It registers 3 inputs x (4 encoders + 4 streams for
// our decoder + 2 for zlib) = 30 benchmarks.
const int kRegistered = [] {
    for (int input = 0; input < 3; input++) {
        const std::string name = Inputs()[input].name;
        for (Coder c : {OURS_NORMAL, OURS_QUICK, ZLIB_1, ZLIB_6})
            benchmark::RegisterBenchmark(("Encode/" + std::string(kCoderNames[c]) + "/" + name).c_str(), Encode, c,
                                         input)
                ->Unit(benchmark::kMillisecond);
        for (Coder c : {OURS_NORMAL, OURS_QUICK, ZLIB_1, ZLIB_6})
            benchmark::RegisterBenchmark(("Decode/ours/" + std::string(kCoderNames[c]) + "_stream/" + name).c_str(),
                                         DecodeOurs, c, input)
                ->Unit(benchmark::kMillisecond);
        // zlib is given its own streams alone, since inflate rejects the incomplete dynamic codes
        // that ours may contain.
        for (Coder c : {ZLIB_1, ZLIB_6})
            benchmark::RegisterBenchmark(("Decode/zlib/" + std::string(kCoderNames[c]) + "_stream/" + name).c_str(),
                                         DecodeZlib, c, input)
                ->Unit(benchmark::kMillisecond);
    }
    return 0;
}();

}  // namespace
