/*
 * Encodes and decodes Base64 text, then drives a scripted proxy dialog and checks what it reads
 * and stores. The fixture swaps in an in-memory secret store before a test and puts the former one
 * back after it. Each dialog case sets settings and secrets, runs DoModal, and compares the
 * dialog's members with the settings and the secret store, whose entries are keyed by service,
 * host with port, and user.
 */
#include "TransferTestUtil.h"

#include "update/downloader/Base64Codec.h"

TEST(Base64Codec, TheVectorsOfTheStandard)
{
    // Lengths 0 to 6 cover each remainder modulo 3: "f" leaves one byte and ends in "==", "fo"
    // leaves two and ends in "=", "foo" needs no padding.
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(Base64Codec::Encode(plain), encoded);
        std::string decoded;
        EXPECT_TRUE(Base64Codec::Decode(encoded, decoded)) << encoded;
        EXPECT_EQ(decoded, plain);
    }
    // The explicit length 6 keeps the leading NUL; without it the string would end there and be
    // empty.
    const std::string binary("\x00\xff\xfe\x80\r\n", 6);
    std::string back;
    ASSERT_TRUE(Base64Codec::Decode(Base64Codec::Encode(binary), back));
    EXPECT_EQ(back, binary);
}

TEST(Base64Codec, DecodingSkipsLineCharactersAndBlanksOnly)
{
    std::string out;
    EXPECT_TRUE(Base64Codec::Decode("Zm9v\r\nYm\tFy \x07\x0b\x0c", out));
    EXPECT_EQ(out, "foobar");
    // In turn: a group cut short, a foreign character, data after padding, a lone character, a
    // control character just past the skipped ones, and padding inside a group. The \x0e literal
    // is split because the 9 would otherwise join the hex escape.
    for (const char* bad : {"Zm9", "Zm9v!mFy", "Zg==Zg==", "Z===", "Zm\x0e" "9v", "Zm=v"}) {
        out = "x";
        EXPECT_FALSE(Base64Codec::Decode(bad, out)) << bad;
        EXPECT_EQ(out, "");
    }
}

class ProxyAuthRules : public TransferTest {
protected:
    void SetUp() override
    {
        TransferTest::SetUp();
        // The backend is a raw pointer to this fixture's member, so TearDown must put the old one
        // back before the member is destroyed.
        m_previous = platform::secret::SetSecretBackend(&secrets);
    }
    void TearDown() override
    {
        platform::secret::SetSecretBackend(m_previous);
        TransferTest::TearDown();
    }
    std::string Saved(const std::string& user = "ann")
    {
        auto it = secrets.items.find({ProxyAuthDlg::kSecretService, "proxy.example:3128", user});
        return it == secrets.items.end() ? "<none>" : it->second;
    }
    MemorySecrets secrets;

private:
    platform::secret::SecretBackend* m_previous = nullptr;
};

TEST_F(ProxyAuthRules, ClosesUnseenWithAUserAndDontPromptOrASavedPassword)
{
    // The prompt is skipped when there is a user and either DontPrompt is set or a password is
    // saved. The first row has both of these but no user, so the dialog is shown.
    struct Case {
        const char* user;
        int dontPrompt;
        const char* saved;
        bool unseen;
    } cases[] = {
        {"", 1, "pw", false},
        {"ann", 0, "", false},
        {"ann", 1, "", true},
        {"ann", 0, "pw", true},
    };
    for (const auto& c : cases) {
        secrets.items.clear();
        SetProxyUser(c.user);
        SetProxySetting("DontPrompt", c.dontPrompt);
        SetProxySetting("BasicAuthOnly", 1);
        if (*c.saved) secrets.items[{ProxyAuthDlg::kSecretService, "proxy.example:3128", c.user}] = c.saved;
        ScriptedProxyDlg::shown = 0;
        ScriptedProxyDlg dlg("proxy.example:3128");
        EXPECT_EQ(dlg.DoModal(), c.unseen ? platform::ui::IDOK : platform::ui::IDCANCEL) << c.user << c.dontPrompt;
        EXPECT_EQ(ScriptedProxyDlg::shown, c.unseen ? 0 : 1);
        EXPECT_EQ(dlg.m_userName, c.user);
        EXPECT_EQ(dlg.m_password, *c.user ? c.saved : ""); // a password belongs to a user
        EXPECT_TRUE(dlg.m_basicOnly);
    }
}

TEST_F(ProxyAuthRules, WhatOkStoresAndForgetPassword)
{
    // The password is kept when dontAsk is set and something was typed; dontAsk with an empty
    // password stores DontPrompt 1 instead.
    struct Case {
        bool dontAsk;
        const char* password;
        int storedDontPrompt;
        const char* saved;
    } cases[] = {
        {false, "typed", 0, "<none>"},
        {true, "typed", 0, "typed"},
        {true, "", 1, "<none>"},
    };
    for (const auto& c : cases) {
        secrets.items.clear();
        SetProxyUser("");
        ScriptedProxyDlg::steps = {{"ann", c.password, c.dontAsk, true}};
        ScriptedProxyDlg dlg("proxy.example:3128");
        EXPECT_EQ(dlg.DoModal(), platform::ui::IDOK);
        EXPECT_EQ(dlg.m_password, c.password); // used for this request whatever is kept
        // The default 9 is neither 0 nor 1, so a value that was not written cannot pass.
        EXPECT_EQ(ServiceSettings().GetProfileInt("Proxy", "DontPrompt", 9), static_cast<UINT>(c.storedDontPrompt));
        EXPECT_EQ(ServiceSettings().GetProfileString("Proxy", "UserName"), "ann");
        EXPECT_EQ(ServiceSettings().GetProfileInt("Proxy", "BasicAuthOnly", 9), 1u);
        EXPECT_EQ(Saved(), c.saved);
    }
    EXPECT_EQ(RegistryBytes().find("typed"), std::string::npos);

    // A clear-text password left in the settings goes with the next store.
    ServiceSettings().WriteProfileString("Proxy", "Password", "b2xk");
    secrets.items[{ProxyAuthDlg::kSecretService, "proxy.example:3128", "ann"}] = "typed";
    ScriptedProxyDlg dlg("proxy.example:3128");
    // Called directly, this loads the saved password, so ForgetPassword can be seen to clear the
    // store but leave m_password alone.
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.ForgetPassword();
    EXPECT_EQ(dlg.m_password, "typed");
    EXPECT_EQ(Saved(), "<none>");
    EXPECT_EQ(ServiceSettings().GetProfileInt("Proxy", "DontPrompt", 9), 0u);
    EXPECT_EQ(ServiceSettings().GetProfileString("Proxy", "Password", "<none>"), "<none>");

    // The default dialog of a program without windows cancels whenever it would be shown.
    SetProxyAuthDlgFactory(nullptr);
    EXPECT_EQ(MakeProxyAuthDlg("proxy.example:3128")->DoModal(), platform::ui::IDCANCEL);
}
