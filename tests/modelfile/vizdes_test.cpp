/*
** The DES text encryptor: the cipher against the published test vectors and
** against openssl over random blocks and keys (skipped when the machine's
** openssl cannot do DES), the text's blocks and blank filling, the output
** bound and the key setting.
*/
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "modelfile/vizdes.h"
#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtestdir.h"
#include "tests/support/vyrtesthex.h"

namespace {

// Takes and returns hex, lower case like the expected texts. The cipher gets bare pointers without
// lengths, so key and block must each decode to a full 8 bytes.
std::string encryptHex(const std::string &keyHex, const std::string &blockHex)
{
    std::string key = testUnhex(keyHex), block = testUnhex(blockHex);
    unsigned char out[DES_BLOCK_SIZE];
    des_encrypt_block((const unsigned char *)block.data(), (const unsigned char *)key.data(), out);
    return testHex(out, sizeof out);
}

std::string textHex(const char *text)
{
    // The size already includes the terminating zero, which is what lets the result be returned as
    // a plain C string.
    std::vector<char> out(encrypt_text_hex_size(std::strlen(text)));
    EXPECT_EQ(encrypt_text_hex(text, out.data(), out.size()), 0);
    return out.data();
}

/* The openssl command that encrypts single DES blocks, or "" when there is
** none (DES may sit in the legacy provider, or be gone). */
std::string opensslDes()
{
    // A static initialised by a lambda, so the probing commands run once per process and later
    // callers get the stored answer.
    static const std::string found = [] {
        // The octal escapes are the bytes 01 23 45 67 89 ab cd ef, the plain text of the first
        // published vector.
        const std::string probe = "printf '\\001\\043\\105\\147\\211\\253\\315\\357' | ";
        for (const char *providers : {"", " -provider legacy -provider default"}) {
            std::string cmd = std::string("openssl enc -des-ecb -nopad") + providers;
            // Comparing the cipher text, not an exit status, also rejects an openssl that is
            // missing or prints only an error: its output cannot equal the expected digits.
            if (testCommandOutput(probe + cmd + " -K 133457799BBCDFF1 2>/dev/null | od -An -tx1 | tr -d ' \\n'") ==
                "85e813540f0ab405")
                return cmd;
        }
        return std::string();
    }();
    return found;
}

/* Restores the default key when a case ends. */
struct DefaultKey {
    // The text key is process-wide. Doing this in a destructor restores it even when a case is
    // left early, so later tests still see the default.
    ~DefaultKey() { des_set_text_key(nullptr); }
};

} // namespace

TEST(DesBlock, PublishedVectors)
{
    const struct {
        const char *key, *plain, *cipher;
    } cases[] = {
        {"133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
        {"0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"}, /* "Now is t" */
        {"0e329232ea6d0d73", "8787878787878787", "0000000000000000"},
        {"0101010101010101", "95f8a5e5dd31d900", "8000000000000000"},
        {"0101010101010101", "0000000000000000", "8ca64de9c1b123a7"},
        {"fefefefefefefefe", "ffffffffffffffff", "7359b2163e4edc58"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(encryptHex(c.key, c.plain), c.cipher);
    }
}

TEST(DesBlock, EncryptsInPlace)
{
    std::string key = testUnhex("133457799bbcdff1");
    unsigned char block[DES_BLOCK_SIZE] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    // Input and output are the same buffer, so the cipher may not write a result byte before it
    // has taken in the whole block.
    des_encrypt_block(block, (const unsigned char *)key.data(), block);
    EXPECT_EQ(testHex(block, sizeof block), "85e813540f0ab405");
}

TEST(DesBlock, MatchesOpensslOverRandomBlocksAndKeys)
{
    const std::string openssl = opensslDes();
    if (openssl.empty())
        GTEST_SKIP() << "openssl cannot encrypt with DES here";
    VyrTestDir dir;
    // A fixed seed gives the same keys and blocks on every run, so a mismatch can be repeated.
    std::mt19937 random(20261217);
    for (int k = 0; k < 6; k++) {
        std::string key, plain;
        for (size_t i = 0; i < DES_BLOCK_SIZE; i++)
            key += (char)(random() & 0xFF);
        // 24 blocks for each key. In ECB mode every block is encrypted on its own, so joining
        // single-block results must give openssl's output for the whole file.
        for (size_t i = 0; i < 24 * DES_BLOCK_SIZE; i++)
            plain += (char)(random() & 0xFF);
        // The stream is a temporary and closes at the end of this statement, so the bytes are in
        // the file before openssl opens it.
        std::ofstream(dir / "plain", std::ios::binary) << plain;
        // Without -v, od would replace repeated output lines by an asterisk; tr then joins the
        // digits into one string comparable with testHex.
        std::string theirs = testCommandOutput(openssl + " -K " + testHex(key) + " -in '" + (dir / "plain") +
                                               "' | od -An -v -tx1 | tr -d ' \\n'");
        std::string ours;
        for (size_t at = 0; at < plain.size(); at += DES_BLOCK_SIZE)
            ours += encryptHex(testHex(key), testHex(plain.substr(at, DES_BLOCK_SIZE)));
        EXPECT_EQ(ours, theirs) << "key " << testHex(key);
    }
}

TEST(DesText, BlocksAreFilledWithBlanksUnderTheDefaultKey)
{
    const std::string key = testHex(std::string("qobrtlwe"));
    const struct {
        const char *text;
        std::vector<std::string> blocks; /* as encrypted, hex */
    } cases[] = {
        {"", {}},
        {"abc", {testHex(std::string("abc     "))}},
        {"exactly8", {testHex(std::string("exactly8"))}},
        {"ninechars", {testHex(std::string("ninechar")), testHex(std::string("s       "))}},
        {"sixteen-chars-ok", {testHex(std::string("sixteen-")), testHex(std::string("chars-ok"))}},
        {"\xc3\xa9t\xc3\xa9", {testHex(std::string("\xc3\xa9t\xc3\xa9   "))}}, /* bytes, not characters */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The expected text comes from the block cipher, which has its own tests, so this one is
        // about cutting and filling: "ninechars" becomes "ninechar" and "s" with seven blanks.
        std::string expected;
        for (const std::string &block : c.blocks)
            expected += encryptHex(key, block);
        std::string got = textHex(c.text);
        EXPECT_EQ(got, expected);
        // Sixteen digits for each block: 0 for the empty text, 16 for "abc", 32 for "ninechars".
        EXPECT_EQ(got.size(), 16 * c.blocks.size());
        EXPECT_EQ(got.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
}

TEST(DesText, MatchesOpensslUnderTheDefaultKey)
{
    const std::string openssl = opensslDes();
    if (openssl.empty())
        GTEST_SKIP() << "openssl cannot encrypt with DES here";
    // The input is both texts already filled with blanks, 8 + 16 = 24 bytes. As -nopad adds no
    // block and ECB blocks are independent, the two results joined must match.
    std::string theirs = testCommandOutput("printf 'abc     ninechars       ' | " + openssl + " -K " +
                                           testHex(std::string("qobrtlwe")) + " | od -An -v -tx1 | tr -d ' \\n'");
    EXPECT_EQ(textHex("abc") + textHex("ninechars"), theirs);
}

TEST(DesText, RefusesNullArgumentsAndShortBuffers)
{
    // Room for the longest text below: two blocks of 16 digits and the terminating zero.
    char out[33];
    // A null argument gives 99, distinct from the 1 of a buffer that is too small.
    EXPECT_EQ(encrypt_text_hex(nullptr, out, sizeof out), 99);
    EXPECT_EQ(encrypt_text_hex("abc", nullptr, 17), 99);
    const struct {
        const char *text;
        size_t size;
        int result;
    } cases[] = {
        {"", 1, 0},           {"", 0, 1},           {"abc", 17, 0},      {"abc", 16, 1},
        {"ninechars", 33, 0}, {"ninechars", 32, 1}, {"exactly8", 17, 0}, {"exactly8", 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.size));
        // The filling shows what a call wrote: a refused call leaves an empty string, and with
        // size 0 not even the terminator is written.
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(encrypt_text_hex(c.text, out, c.size), c.result);
        // The accepted rows pass exactly the size needed, so the length is size - 1, as with "abc"
        // in 17 bytes giving 16 digits.
        if (c.size > 0)
            EXPECT_EQ(std::strlen(out), c.result == 0 ? c.size - 1 : 0u);
        else
            EXPECT_EQ(out[0], 'x'); /* nothing written */
    }
    // The size is 16 for each begun block of 8 bytes plus 1, so going from 8 to 9 characters moves
    // it from 17 to 33.
    EXPECT_EQ(encrypt_text_hex_size(0), 1u);
    EXPECT_EQ(encrypt_text_hex_size(8), 17u);
    EXPECT_EQ(encrypt_text_hex_size(9), 33u);
}

TEST(DesText, KeyIsASettingWithTheFixedKeyAsDefault)
{
    DefaultKey restore;
    // Taken under the default key before any change, to compare with after the reset at the end.
    const std::string fixed = textHex("secret");
    EXPECT_EQ(fixed, encryptHex(testHex(std::string("qobrtlwe")), testHex(std::string("secret  "))));

    EXPECT_EQ(des_set_text_key("12345678"), 0);
    EXPECT_EQ(textHex("secret"), encryptHex(testHex(std::string("12345678")), testHex(std::string("secret  "))));
    // Any length other than 8 is refused with 1, and the key set before stays in force; it does
    // not fall back to the default.
    for (const char *bad : {"", "1234567", "123456789"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(des_set_text_key(bad), 1);
        EXPECT_EQ(textHex("secret"), encryptHex(testHex(std::string("12345678")), testHex(std::string("secret  "))));
    }
    // Null is not an error here but the way back to the default key, hence the result 0.
    EXPECT_EQ(des_set_text_key(nullptr), 0);
    EXPECT_EQ(textHex("secret"), fixed);
}
