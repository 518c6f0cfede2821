/*
 * Checks how passwords are stored and verified, what shape the random secrets have, and how a
 * Sessions object turns a Hello into a session token. The login tests build a Hello from optional
 * credentials, pass it to login, and then use the returned token either as a credential or as an
 * argument to has_token. A Sessions object carries its key, code, password hash and tokens from
 * one call to the next, so the order of calls within a test matters.
 */
#include "remote/password_hash.hpp"
#include "remote/sessions.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

using remote::PasswordHash;
using remote::Sessions;
using remote::protocol::Hello;

// An empty optional means the client did not send that field, which is different from sending an
// empty string. Protocol and client id are fixed, so only the four credentials can change the
// outcome of a login.
Hello hello_with(std::optional<std::string> key, std::optional<std::string> code, std::optional<std::string> token,
    std::optional<std::string> password)
{
    Hello hello;
    hello.protocol = 1;
    hello.client_id = "phone";
    hello.key = std::move(key);
    hello.code = std::move(code);
    hello.token = std::move(token);
    hello.password = std::move(password);
    return hello;
}

// The stored form is 32 hex digits of salt, a colon at index 32 and 64 hex digits of digest: 32 +
// 1 + 64 = 97 characters.
TEST(RemotePasswordHash, StoredFormRoundTrips)
{
    auto hash = PasswordHash::create("Senha çã");
    auto stored = hash.to_stored();
    EXPECT_EQ(stored.size(), 97u);
    EXPECT_EQ(stored[32], ':');
    EXPECT_TRUE(std::regex_match(stored, std::regex("[0-9a-f]{32}:[0-9a-f]{64}")));
    auto back = PasswordHash::from_stored(stored);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->salt(), hash.salt());
    EXPECT_EQ(back->digest_bytes(), hash.digest_bytes());
    EXPECT_TRUE(back->verify("Senha çã"));

    std::string upper = stored;
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF, which a plain char can hold.
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(PasswordHash::from_stored(upper)) << "upper-case digits are read";

    auto again = PasswordHash::create("Senha çã");
    EXPECT_NE(again.to_stored(), stored) << "a fresh salt each time";
    EXPECT_TRUE(again.verify("Senha çã"));
}

TEST(RemotePasswordHash, RefusesMalformedStoredForms)
{
    auto stored = PasswordHash::create("x").to_stored();
    // Only the first three entries have a wrong length: 0, 96 and 98. The others keep 97
    // characters, so a length check alone would accept them. For example, the shifted colon gives
    // 31 + 1 + 64 + 1 = 97, and the later one gives 32 + 2 + 63 = 97. The last four each place one
    // non-hex character at an end, including a space and a newline that a lenient number parser
    // might skip.
    const std::string bad[] = {
        "",
        stored.substr(0, 96),
        stored + "0",
        stored.substr(1, 31) + ":" + stored.substr(33) + "0", // ":" at 31
        stored.substr(0, 32) + "0:" + stored.substr(33, 63),  // ":" at 33
        stored.substr(0, 40) + ":" + stored.substr(41),       // a second ":"
        "g" + stored.substr(1),
        stored.substr(0, 96) + "\xC3",
        " " + stored.substr(1),
        stored.substr(0, 96) + "\n",
    };
    for (const auto& text : bad)
        EXPECT_FALSE(PasswordHash::from_stored(text)) << text;
}

TEST(RemotePasswordHash, VerifiesExactBytesOnly)
{
    auto hash = PasswordHash::create("Louvor");
    EXPECT_TRUE(hash.verify("Louvor"));
    // Case, a trailing space, an accent and the empty text each change the bytes, so none of them
    // may verify.
    for (const char* other : { "louvor", "Louvor ", "Lóuvor", "" })
        EXPECT_FALSE(hash.verify(other)) << other;
    // The digest is SHA-256 of salt ‖ password.
    PasswordHash::Salt salt {};
    // A fixed salt makes the digest repeatable, so it can be compared with a constant. substr(33)
    // skips the 32 salt digits and the colon.
    auto known = PasswordHash::with_salt(salt, "abc");
    EXPECT_EQ(known.to_stored().substr(33), "277e7ff6d232b9763f4a66e8d05d210da32dac9c6dbce1026ad4cc98acb5fefe");
}

TEST(RemoteSecrets, HaveTheirForms)
{
    // Two hundred draws from a million possible codes should almost never repeat. Asking for more
    // than 150 distinct ones tolerates chance repeats but still catches a generator that is stuck
    // or has a small range.
    std::set<std::string> codes;
    for (int i = 0; i < 200; ++i) {
        auto key = remote::new_pairing_key();
        // This is a version 4 UUID without hyphens: 12 + 1 + 3 + 1 + 15 = 32 digits, with the
        // version digit 4 in place 13 and the variant digit, 8 to b, in place 17.
        EXPECT_TRUE(std::regex_match(key, std::regex("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}"))) << key;
        auto code = remote::new_pairing_code();
        EXPECT_TRUE(std::regex_match(code, std::regex("[0-9]{6}"))) << code;
        codes.insert(code);
        EXPECT_TRUE(std::regex_match(remote::new_session_token(), std::regex("[0-9a-f]{64}")));
    }
    EXPECT_GT(codes.size(), 150u);
    EXPECT_TRUE(remote::secrets_equal("abc", "abc"));
    EXPECT_FALSE(remote::secrets_equal("abc", "abd"));
    // The explicit length 4 keeps the trailing NUL in the view. A comparison that stopped at NUL,
    // as C string functions do, would wrongly call the two equal.
    EXPECT_FALSE(remote::secrets_equal("abc", std::string_view("abc\0", 4)));
    EXPECT_FALSE(remote::secrets_equal("", "a"));
}

// Every way a hello can present itself, with and without a server password.
TEST(RemoteSessions, LoginMatrix)
{
    enum class Pw { Unset, Set };
    // One login attempt. The flags choose which credentials are sent and whether they are right;
    // same_token tells whether a successful login must return the token the phone already held or
    // a new one.
    struct Row {
        const char* name;
        Pw server;
        bool key_ok, key_bad, code_ok, code_bad, token_ok, token_bad;
        const char* password; // nullptr: none sent
        bool logs_in;
        bool same_token;
    };
    // The rows fix the precedence. A known token is enough by itself, even beside a wrong code or
    // without the server password, and is returned unchanged. Otherwise the key or the code must
    // be right, and one right value makes up for a wrong one. When a password is set it is
    // required on top of that, and it never replaces the key or code.
    const Row rows[] = {
        { "key", Pw::Unset, true, false, false, false, false, false, nullptr, true, false },
        { "code", Pw::Unset, false, false, true, false, false, false, nullptr, true, false },
        { "wrong code", Pw::Unset, false, false, false, true, false, false, nullptr, false, false },
        { "wrong key", Pw::Unset, false, true, false, false, false, false, nullptr, false, false },
        { "wrong key, right code", Pw::Unset, false, true, true, false, false, false, nullptr, true, false },
        { "nothing", Pw::Unset, false, false, false, false, false, false, nullptr, false, false },
        { "password ignored when unset", Pw::Unset, false, false, true, false, false, false, "x", true, false },
        { "token", Pw::Unset, false, false, false, false, true, false, nullptr, true, true },
        { "token, wrong code", Pw::Unset, false, false, false, true, true, false, nullptr, true, true },
        { "unknown token, right code", Pw::Unset, false, false, true, false, false, true, nullptr, true, false },
        { "unknown token alone", Pw::Unset, false, false, false, false, false, true, nullptr, false, false },
        { "code, no password", Pw::Set, false, false, true, false, false, false, nullptr, false, false },
        { "code, wrong password", Pw::Set, false, false, true, false, false, false, "nope", false, false },
        { "right password, wrong code", Pw::Set, false, false, false, true, false, false, "secret", false, false },
        { "code and password", Pw::Set, false, false, true, false, false, false, "secret", true, false },
        { "key and password", Pw::Set, true, false, false, false, false, false, "secret", true, false },
        { "token needs no password", Pw::Set, false, false, false, false, true, false, nullptr, true, true },
        { "password alone", Pw::Set, false, false, false, false, false, false, "secret", false, false },
    };
    for (const auto& row : rows) {
        std::optional<PasswordHash> hash;
        if (row.server == Pw::Set)
            hash = PasswordHash::create("secret");
        // A new instance for each row keeps tokens and secrets of earlier rows from affecting the
        // result.
        Sessions sessions(hash);
        // A phone already paired holds this token.
        auto paired = sessions.login(hello_with(sessions.key(), std::nullopt, std::nullopt, std::string("secret")));
        ASSERT_TRUE(paired) << row.name;
        std::optional<std::string> key, code, token, password;
        if (row.key_ok)
            key = sessions.key();
        if (row.key_bad)
            key = std::string(32, '0');
        if (row.code_ok)
            code = sessions.code();
        // The real code is random and could be 000000, so that case switches to 000001. The code
        // sent here is therefore wrong on every run.
        if (row.code_bad)
            code = sessions.code() == "000000" ? "000001" : "000000";
        if (row.token_ok)
            token = *paired;
        if (row.token_bad)
            token = std::string(64, 'f');
        if (row.password)
            password = row.password;
        auto result = sessions.login(hello_with(key, code, token, password));
        EXPECT_EQ(result.has_value(), row.logs_in) << row.name;
        // The tokens are compared only after a login that was expected to succeed; an unexpected
        // result has already been reported above.
        if (result && row.logs_in) {
            EXPECT_EQ(*result == *paired, row.same_token) << row.name;
        }
        if (result) {
            EXPECT_TRUE(sessions.has_token(*result)) << row.name;
        }
    }
}

TEST(RemoteSessions, EmptyCredentialsNeverMatch)
{
    // All three credentials are present but empty, which must count as no match rather than as a
    // valid value.
    Sessions sessions(std::nullopt);
    EXPECT_FALSE(sessions.login(hello_with(std::string(), std::string(), std::string(), std::nullopt)));
}

TEST(RemoteSessions, KeepsTheLatestTokens)
{
    Sessions sessions(std::nullopt);
    std::vector<std::string> tokens;
    // One login more than the limit. The code is not used up by a login, so it can pair every one
    // of these phones.
    for (size_t i = 0; i < Sessions::MAX_TOKENS + 1; ++i)
        tokens.push_back(*sessions.login(hello_with(std::nullopt, sessions.code(), std::nullopt, std::nullopt)));
    // The oldest token is dropped to make room and can no longer log in. That tokens[1] survives
    // shows that exactly one was removed.
    EXPECT_FALSE(sessions.has_token(tokens[0]));
    EXPECT_FALSE(sessions.login(hello_with(std::nullopt, std::nullopt, tokens[0], std::nullopt)));
    EXPECT_TRUE(sessions.has_token(tokens[1]));
    EXPECT_TRUE(sessions.has_token(tokens.back()));
}

TEST(RemoteSessions, RotationsAndClear)
{
    Sessions sessions(std::nullopt);
    auto token = *sessions.login(hello_with(std::nullopt, sessions.code(), std::nullopt, std::nullopt));
    auto key = sessions.key();
    auto code = sessions.code();

    // Rotating the code affects only future pairing by code: the key and the issued tokens stay
    // valid.
    sessions.rotate_code();
    EXPECT_EQ(sessions.key(), key);
    EXPECT_TRUE(sessions.has_token(token)) << "a new code keeps logged-in phones";

    // Changing the password ends every session and replaces the key, so phones must pair again.
    sessions.set_password(std::string_view("abc"));
    EXPECT_TRUE(sessions.has_password());
    EXPECT_FALSE(sessions.has_token(token));
    EXPECT_NE(sessions.key(), key);
    // The password sent is the right one, so the old key is the only reason for the refusal.
    EXPECT_FALSE(sessions.login(hello_with(key, std::nullopt, std::nullopt, std::string("abc"))));
    EXPECT_TRUE(sessions.stored_hash());

    // The key is read again because the previous password change replaced it; the later comparison
    // needs the current value.
    key = sessions.key();
    sessions.set_password(std::string_view(""));
    EXPECT_FALSE(sessions.has_password()) << "the empty text removes the password";
    EXPECT_FALSE(sessions.stored_hash());
    EXPECT_NE(sessions.key(), key) << "and still rotates";

    token = *sessions.login(hello_with(sessions.key(), std::nullopt, std::nullopt, std::nullopt));
    sessions.revoke(token);
    EXPECT_FALSE(sessions.has_token(token));

    // Clearing closes the instance for good: the secrets become empty, and later rotations or
    // password changes do not bring them back.
    sessions.clear();
    EXPECT_EQ(sessions.key(), "");
    EXPECT_EQ(sessions.code(), "");
    EXPECT_FALSE(sessions.stored_hash());
    sessions.rotate_all();
    sessions.set_password(std::string_view("x"));
    EXPECT_EQ(sessions.key(), "") << "a closed instance ignores rotations";
    EXPECT_FALSE(sessions.has_password());
    // The empty key sent here equals what key() now returns, yet it must not log in. Comparing the
    // two strings without first checking for a closed instance would let it through.
    EXPECT_FALSE(sessions.login(hello_with(std::string(""), code, std::nullopt, std::nullopt)));
}

}
