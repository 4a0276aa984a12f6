// Our minisign check against Debian's minisign on the same keys, files and signatures.
#include <gtest/gtest.h>

#include "app/tests/support/test_app.hpp"
#include "app/tests/support/update_test_support.hpp"
#include "app/update/minisign.hpp"

namespace orvane::app {
namespace {

using namespace testing;

bool ours_accepts(const std::filesystem::path& pub, std::string_view data, std::string_view sig_text) {
    auto key = parse_minisign_key(read_file(pub));
    auto sig = parse_minisign_signature(sig_text);
    if (!key || !sig) return false;
    std::vector<MinisignKey> keys{*key};
    return minisign_verify(keys, *sig, std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size())).has_value();
}

TEST(UpdateMinisign, AgreesWithTheMinisignProgram) {
    const auto dir = temp_dir("minisign");
    const auto mine = minisign_keygen(dir, "mine");
    const auto other = minisign_keygen(dir, "other");
    const auto file = dir / "update.bin";
    const std::string data = "the update file\n" + std::string(5000, 'x');
    write_file(file, data);

    const std::string prehashed = minisign_sign(mine.key, file);
    const std::string legacy = minisign_sign(mine.key, file, true);
    const std::string by_other = minisign_sign(other.key, file);
    ASSERT_NE(prehashed.find("\n"), std::string::npos);

    std::string changed_comment = prehashed;
    changed_comment.replace(changed_comment.find("\ntrusted comment: ") + 18, 11, "timestamp:1");
    std::string changed_data = data;
    changed_data[100] ^= 1;

    struct Case {
        const char* name;
        std::string sig;
        std::string data;
        bool ok;
    } cases[] = {
        {"prehashed", prehashed, data, true},
        {"legacy", legacy, data, true},
        {"another key", by_other, data, false},
        {"a changed byte", prehashed, changed_data, false},
        {"a changed byte, legacy", legacy, changed_data, false},
        {"a changed trusted comment", changed_comment, data, false},
    };
    for (const Case& c : cases) {
        const auto sig_path = dir / "case.minisig";
        const auto data_path = dir / "case.bin";
        write_file(sig_path, c.sig);
        write_file(data_path, c.data);
        EXPECT_EQ(minisign_accepts(mine.pub, data_path, sig_path), c.ok) << c.name << " (oracle)";
        EXPECT_EQ(ours_accepts(mine.pub, c.data, c.sig), c.ok) << c.name;
    }
    std::filesystem::remove_all(dir);
}

TEST(UpdateMinisign, ReadsTheAlgorithmAndRefusesOtherData) {
    const auto dir = temp_dir("minisign-alg");
    const auto mine = minisign_keygen(dir, "mine");
    const auto file = dir / "f";
    write_file(file, "x");
    auto pre = parse_minisign_signature(minisign_sign(mine.key, file));
    auto leg = parse_minisign_signature(minisign_sign(mine.key, file, true));
    ASSERT_TRUE(pre && leg);
    EXPECT_TRUE(pre->prehashed);
    EXPECT_FALSE(leg->prehashed);
    EXPECT_EQ(pre->trusted_comment, "timestamp:0\tfile:update");
    // The key line alone reads too; its id is the one the signature names.
    const std::string pub = read_file(mine.pub);
    auto key = parse_minisign_key(pub.substr(pub.find('\n') + 1));
    ASSERT_TRUE(key);
    EXPECT_EQ(key->id, pre->key_id);

    EXPECT_FALSE(parse_minisign_key("untrusted comment: x\nnot base64!\n"));
    EXPECT_FALSE(parse_minisign_signature("just one line"));
    EXPECT_FALSE(decode_base64_text("###"));
    EXPECT_FALSE(decode_base64_text(testing::base64("\xff\xfe")));
    EXPECT_EQ(decode_base64_text(testing::base64("text")).value_or(""), "text");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvane::app
