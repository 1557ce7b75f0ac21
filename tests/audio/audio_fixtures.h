// Sound fixtures made by the tests themselves: OGG Vorbis streams encoded by
// libvorbisenc, WAV images written byte by byte, libvorbisfile's own decode
// as the reference, and a scratch folder.
#pragma once

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace audio_fixtures {

// A test signal: two tones and a slow sweep, different on each channel, so
// that shifted or swapped data does not correlate.
inline float signal(int channel, int frame, int rate) {
    const double t = (double)frame / rate;
    const double f = channel == 0 ? 440.0 : 660.0;
    return (float)(0.45 * std::sin(2 * M_PI * f * t) + 0.25 * std::sin(2 * M_PI * (150.0 + 300.0 * t) * t));
}

// An Ogg Vorbis stream of `frames` frames of the test signal.
inline std::string encode_ogg(int channels, int rate, int frames, float quality = 0.3f) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) return {};
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1234);
    std::string out;
    ogg_page og;
    ogg_packet op, oc, ocode;
    vorbis_analysis_headerout(&vd, &vc, &op, &oc, &ocode);
    ogg_stream_packetin(&os, &op);
    ogg_stream_packetin(&os, &oc);
    ogg_stream_packetin(&os, &ocode);
    while (ogg_stream_flush(&os, &og)) {
        out.append((const char*)og.header, og.header_len);
        out.append((const char*)og.body, og.body_len);
    }
    int done = 0;
    bool eos = false;
    while (!eos) {
        const int n = frames - done < 1024 ? frames - done : 1024;
        if (n > 0) {
            float** buf = vorbis_analysis_buffer(&vd, n);
            for (int c = 0; c < channels; c++)
                for (int i = 0; i < n; i++) buf[c][i] = signal(c, done + i, rate);
            vorbis_analysis_wrote(&vd, n);
            done += n;
        } else {
            vorbis_analysis_wrote(&vd, 0);
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &og)) {
                    out.append((const char*)og.header, og.header_len);
                    out.append((const char*)og.body, og.body_len);
                    if (ogg_page_eos(&og)) eos = true;
                }
            }
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

inline bool write_file(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

inline std::string read_file(const std::string& path) {
    std::string s;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return s;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

// libvorbisfile's decode of a file: interleaved values, word = 1 (8-bit) or 2.
inline std::vector<int> reference_decode(const std::string& path, int word, int* channels = nullptr,
                                         int* rate = nullptr) {
    std::vector<int> v;
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) != 0) return v;
    if (channels) *channels = ov_info(&vf, -1)->channels;
    if (rate) *rate = (int)ov_info(&vf, -1)->rate;
    char buf[4096];
    int bs = 0;
    long r;
    while ((r = ov_read(&vf, buf, sizeof buf, 0, word, 1, &bs)) > 0) {
        if (word == 1)
            for (long i = 0; i < r; i++) v.push_back((signed char)buf[i]);
        else
            for (long i = 0; i + 1 < r; i += 2) v.push_back((int16_t)(uint16_t)((unsigned char)buf[i] | (unsigned char)buf[i + 1] << 8));
    }
    ov_clear(&vf);
    return v;
}

inline void put16(std::string& s, int v) {
    s += (char)(v & 255);
    s += (char)((v >> 8) & 255);
}
inline void put32(std::string& s, uint32_t v) {
    put16(s, (int)(v & 0xffff));
    put16(s, (int)(v >> 16));
}

// A WAV image: RIFF header, optionally a LIST chunk before "fmt ", the
// format chunk and a data chunk whose length field says `claimed` bytes
// (-1: the real length).
inline std::string make_wav(int bits, int channels, int rate, const std::string& data, bool extra_chunk = false,
                            long claimed = -1) {
    std::string s = "RIFF";
    const std::string list = extra_chunk ? std::string("LIST") + std::string("\x0c\0\0\0", 4) + "INFOISFT\0\0\0\0" : "";
    put32(s, (uint32_t)(36 + list.size() + data.size()));
    s += "WAVE";
    s += list;
    s += "fmt ";
    put32(s, 16);
    put16(s, 1);
    put16(s, channels);
    put32(s, (uint32_t)rate);
    put32(s, (uint32_t)(rate * channels * ((bits + 7) / 8)));
    put16(s, channels * ((bits + 7) / 8));
    put16(s, bits);
    s += "data";
    put32(s, (uint32_t)(claimed < 0 ? (long)data.size() : claimed));
    return s + data;
}

// A scratch folder, removed with its files at the end of the test.
struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/audio_test_XXXXXX";
        path = mkdtemp(tmpl) ? tmpl : "/tmp";
    }
    ~TempDir() {
        std::string cmd = "rm -rf '" + path + "'";
        if (path.rfind("/tmp/audio_test_", 0) == 0 && system(cmd.c_str())) {
        }
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

} // namespace audio_fixtures
