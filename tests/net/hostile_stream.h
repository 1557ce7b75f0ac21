// Byte streams a hostile connection sends to a game: every message type
// with values meant to break the tables, a flood, half a message and one
// too long to be read. Shared by the network tests and the player's.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace hostile {

inline void Append(std::vector<uint8_t> &out, int type, const void *data, int len, const char *header = nullptr) {
    size_t at = out.size();
    out.resize(at + 12 + (size_t)(len > 0 ? len : 0), 0);
    int16_t l = (int16_t)len, t = (int16_t)type;
    memcpy(&out[at], &l, 2);
    memcpy(&out[at + 2], &t, 2);
    if (header) memcpy(&out[at + 4], header, 8);
    if (data && len > 0) memcpy(&out[at + 12], data, (size_t)len);
}

inline void AppendInts(std::vector<uint8_t> &out, int type, std::initializer_list<int32_t> ints,
                       const char *header = nullptr) {
    std::vector<int32_t> v(ints);
    Append(out, type, v.data(), (int)(v.size() * 4), header);
}

// An int then a zero-terminated text.
inline void AppendIntText(std::vector<uint8_t> &out, int type, int32_t n, const char *text) {
    std::vector<uint8_t> data(4 + strlen(text) + 1, 0);
    memcpy(data.data(), &n, 4);
    memcpy(data.data() + 4, text, strlen(text));
    Append(out, type, data.data(), (int)data.size());
}

// A 256-byte script message: an int of kind 0 under tag.
inline std::vector<uint8_t> ScriptInt(const char *tag, int32_t value) {
    std::vector<uint8_t> m(256, 0);
    int32_t count = 1;
    memcpy(&m[4], &count, 4);
    memcpy(&m[8], tag, strnlen(tag, 15));
    memcpy(&m[24], &value, 4);
    return m;
}

// Every message type but the hello and the leave, as a stranger or a hostile player would
// send it: new servers, leaves, numbers, names and readiness of others,
// counts, peer tables, data and script messages, unknown types. The first
// is the 20-byte message that once took a server out of its own game.
inline std::vector<uint8_t> EveryType() {
    std::vector<uint8_t> out;
    Append(out, 5, "garbage", 8);
    Append(out, 2, "EVIL-2", 7, "NETPEER ");
    Append(out, 3, "127.0.0.1", 10);
    Append(out, 5, "127.0.0.1", 10);
    AppendInts(out, 6, {-1, 1});
    AppendInts(out, 6, {-1, 0});
    AppendInts(out, 7, {0, 0});
    AppendInts(out, 7, {5, 1});
    AppendInts(out, 8, {0}, "EVIL\0\0\0\0");
    AppendInts(out, 8, {1}, "EVIL\0\0\0\0");
    AppendInts(out, 9, {1});
    AppendInts(out, 9, {64});
    Append(out, 10, nullptr, 0);
    AppendIntText(out, 11, 1, "EVIL-11");
    AppendInts(out, 12, {1, 0x2e373231, 0x2e302e30, 0x31, 0, 1, 1111});
    Append(out, 13, "EVIL-13", 8);
    Append(out, 14, nullptr, 0);
    AppendInts(out, 15, {1});
    AppendInts(out, 16, {1});
    Append(out, 17, nullptr, 0);
    AppendIntText(out, 18, 0, "EVIL-18");
    Append(out, 19, "EVIL-19", 8);
    std::vector<uint8_t> script = ScriptInt("CAM", 666);
    Append(out, 19, script.data(), (int)script.size(), "SNET\0\0\0\0");
    AppendIntText(out, 20, 1, "6.6.6.6");
    AppendIntText(out, 20, 0, "6.6.6.6");
    for (int type : {0, 21, 255, 32767, -5}) AppendInts(out, type, {1, 2});
    return out;
}

inline std::vector<uint8_t> Leave() {
    std::vector<uint8_t> out;
    Append(out, 4, nullptr, 0);
    return out;
}

// The messages above, copies times back to back (some 30 messages each).
inline std::vector<uint8_t> Flood(int copies) {
    const std::vector<uint8_t> one = EveryType();
    std::vector<uint8_t> out;
    for (int i = 0; i < copies; i++) out.insert(out.end(), one.begin(), one.end());
    return out;
}

// The first 15 bytes of a message of 8 data bytes.
inline std::vector<uint8_t> HalfMessage() {
    std::vector<uint8_t> out;
    Append(out, 2, "halfway", 8);
    out.resize(15);
    return out;
}

// A length of 1,024 data bytes, one more than a link reads.
inline std::vector<uint8_t> Oversized() {
    std::string big(1024, 'o');
    std::vector<uint8_t> out;
    Append(out, 2, big.data(), 1024);
    return out;
}

}  // namespace hostile
