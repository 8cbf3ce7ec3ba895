#include "crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sodium.h>

#include <sched.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "foundation/base64.h"

namespace kestrium::account {
namespace {

// The static local runs sodium_init once, even when threads arrive together. A result of 1 means
// it was initialised already, so only a negative one is a failure.
void ensure_sodium() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) std::abort();
}

// Each hash takes about 64 MiB and a core for about 50 ms: as many at once as
// the service has cores keeps every core hashing in a burst of sign-ins while
// bounding memory (a setting lowers it where memory is short).
struct HashingSlots {
    std::mutex mutex;
    std::condition_variable freed;
    int limit = cores_available();
    int in_use = 0;
    int peak = 0;
};

HashingSlots& hashing_slots() {
    static HashingSlots slots;
    return slots;
}

struct HashingSlot {
    HashingSlot() {
        auto& slots = hashing_slots();
        std::unique_lock lock(slots.mutex);
        slots.freed.wait(lock, [&] { return slots.in_use < slots.limit; });
        ++slots.in_use;
        slots.peak = std::max(slots.peak, slots.in_use);
    }
    ~HashingSlot() {
        auto& slots = hashing_slots();
        {
            std::lock_guard lock(slots.mutex);
            --slots.in_use;
        }
        slots.freed.notify_all();
    }
    HashingSlot(const HashingSlot&) = delete;
    HashingSlot& operator=(const HashingSlot&) = delete;
};

std::string mac(const char* digest, std::string_view key, std::string_view message) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
    size_t length = 0;
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, digest, nullptr, key.data(), key.size(),
                   reinterpret_cast<const unsigned char*>(message.data()), message.size(), out.data(), out.size(),
                   &length)) {
        std::abort();
    }
    // length is the real MAC size, 32 bytes for SHA256 and 20 for SHA1; the rest of the buffer is
    // dropped.
    return std::string(reinterpret_cast<const char*>(out.data()), length);
}

}  // namespace

int cores_available() {
    // The cores this process may run on (taskset, a container's cpuset), not
    // the machine's: hashing on more threads than that only queues on them.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

void set_hashing_slots(int count) {
    auto& slots = hashing_slots();
    {
        std::lock_guard lock(slots.mutex);
        slots.limit = std::max(1, count);
    }
    slots.freed.notify_all();
}

int hashing_slot_count() {
    auto& slots = hashing_slots();
    std::lock_guard lock(slots.mutex);
    return slots.limit;
}

int take_hashing_peak() {
    auto& slots = hashing_slots();
    std::lock_guard lock(slots.mutex);
    const int peak = slots.peak;
    slots.peak = slots.in_use;
    return peak;
}

std::string random_bytes(std::size_t count) {
    ensure_sodium();
    std::string bytes(count, '\0');
    randombytes_buf(bytes.data(), count);
    return bytes;
}

std::string random_text(std::size_t count, std::string_view alphabet) {
    ensure_sodium();
    std::string text;
    text.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // randombytes_uniform avoids the bias of a plain remainder. The alphabet must not be
        // empty.
        text.push_back(alphabet[randombytes_uniform(static_cast<uint32_t>(alphabet.size()))]);
    }
    return text;
}

std::string random_uuid() {
    std::string bytes = random_bytes(16);
    // Sets version 4 in byte 6 and the variant bits 10 in byte 8: 0xab becomes 0x4b, and 0xff
    // becomes 0xbf.
    bytes[6] = static_cast<char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<char>((bytes[8] & 0x3f) | 0x80);
    const std::string digits = hex(bytes);
    return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" + digits.substr(16, 4) +
           "-" + digits.substr(20);
}

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    // As unsigned char, 0xf0 >> 4 is 15; a signed char could give a negative index.
    for (unsigned char byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0f]);
    }
    return text;
}

std::string sha256(std::string_view bytes) {
    std::array<unsigned char, 32> out{};
    EVP_Digest(bytes.data(), bytes.size(), out.data(), nullptr, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

std::string hmac_sha256(std::string_view key, std::string_view message) { return mac("SHA256", key, message); }
std::string hmac_sha1(std::string_view key, std::string_view message) { return mac("SHA1", key, message); }

bool equal_in_constant_time(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string base64url_encode(std::string_view bytes) {
    std::string text = base64::encode(bytes);
    while (!text.empty() && text.back() == '=') text.pop_back();
    for (char& c : text) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return text;
}

std::optional<std::string> base64url_decode(std::string_view text) {
    std::string standard(text);
    for (char& c : standard) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
        else if (c == '+' || c == '/' || c == '=')
            return std::nullopt;
    }
    while (standard.size() % 4 != 0) standard.push_back('=');
    return base64::decode(standard);
}

std::optional<std::string> hash_password(std::string_view password) {
    ensure_sodium();
    HashingSlot slot;
    std::array<char, crypto_pwhash_STRBYTES> out{};
    if (crypto_pwhash_str(out.data(), password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        return std::nullopt;
    }
    return std::string(out.data());
}

bool password_matches(std::string_view stored_hash, std::string_view password) {
    ensure_sodium();
    HashingSlot slot;
    // libsodium reads up to a terminating zero, which a string_view does not promise.
    const std::string hash(stored_hash);
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

}  // namespace kestrium::account
