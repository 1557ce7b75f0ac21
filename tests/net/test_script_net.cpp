// The script layer: the 256-byte messages built from script variables and
// copied back within what both hold, and two scripts exchanging every kind
// of value, one of them in a scriptrun process. Each game waits for what it
// needs: a joining script for its game to be complete, a serving script for
// its client's messages or its departure.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "app/prog.h"
#include "net_test_util.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_net.h"
#include "builtins/translate.h"
#include "script/script_diag.h"
#include "script/script_load.h"
#include "script/script_native.h"
#include "script/script_types.h"

namespace {

int32_t KindOf(const char *m) {
    int32_t k;
    memcpy(&k, m, 4);
    return k;
}
int32_t CountOf(const char *m) {
    int32_t k;
    memcpy(&k, m + 4, 4);
    return k;
}

}  // namespace

TEST(NetScript, MessagesFromVariables) {
    char m[SNET_MESSAGE_BYTES];
    Variable i;
    i.kind = VAR_INT;
    i.int_value = 77;
    ASSERT_TRUE(SnetBuildMessage(nullptr, &i, "twenty-characters-ab", 1, m));
    EXPECT_EQ(KindOf(m), SNET_INT);
    EXPECT_EQ(CountOf(m), 1);
    EXPECT_STREQ(m + 8, "twenty-characte");
    int32_t v;
    memcpy(&v, m + SNET_VALUE_OFFSET, 4);
    EXPECT_EQ(v, 77);

    // An array sends at most its own elements, a text at most 231 characters.
    int32_t storage[3] = {1, 2, 3};
    Variable a;
    a.kind = VAR_INT_ARRAY;
    a.int_storage = storage;
    a.size = 3;
    a.dim2 = 1;
    SnetBuildMessage(nullptr, &a, "a", 100, m);
    EXPECT_EQ(KindOf(m), SNET_INT_ARRAY);
    EXPECT_EQ(CountOf(m), 3);
    std::string longText(300, 'x');
    Variable t;
    t.kind = VAR_STRING;
    t.string_value = &longText[0];
    SnetBuildMessage(nullptr, &t, "t", 0, m);
    EXPECT_EQ(KindOf(m), SNET_TEXT);
    EXPECT_EQ(CountOf(m), 232);
    EXPECT_EQ(m[SNET_VALUE_OFFSET + 231], 0);

    // Copies stay within the receiving variable.
    int32_t small[2] = {0, 0};
    Variable b;
    b.kind = VAR_INT_ARRAY;
    b.int_storage = small;
    b.size = 2;
    b.dim2 = 1;
    int32_t count = 58;
    memcpy(m + 4, &count, 4);
    for (int k = 0; k < 58; k++) memcpy(m + SNET_VALUE_OFFSET + 4 * k, &k, 4);
    SnetCopyInto(nullptr, &b, m);
    EXPECT_EQ(small[1], 1);
    char buffer[8];
    memset(buffer, 'z', sizeof(buffer));
    Variable s;
    s.kind = VAR_STRING;
    s.string_value = buffer;
    s.size = 1;
    s.initial_bytes = 6;  // a buffer of 6 bytes
    memset(m + SNET_VALUE_OFFSET, 'q', SNET_VALUE_BYTES);
    count = 232;
    memcpy(m + 4, &count, 4);
    SnetCopyInto(nullptr, &s, m);
    EXPECT_STREQ(buffer, "qqqqq");
    EXPECT_EQ(buffer[6], 'z');
}

// What arrives for the scripts: only 256-byte messages of a known kind whose
// count fits in the value are kept, and at most 4,096 of them, the oldest
// going first.
TEST(NetScript, ReceivedMessagesAreChecked) {
    TCP_NET_close();
    auto Arrive = [](int len, int32_t kind, int32_t count, int32_t value) {
        RecvData r;
        memset(&r, 0, sizeof(r));
        memcpy(r.data, &kind, 4);
        memcpy(r.data + 4, &count, 4);
        memcpy(r.data + 8, "tag-without-an-end", 16);
        memcpy(r.data + SNET_VALUE_OFFSET, &value, 4);
        r.len = len;
        r.sender = 1;
        return SNET_NewMessageIncoming(&r);
    };
    struct Case {
        int len;
        int32_t kind, count;
        bool kept;
    } cases[] = {
        {256, SNET_INT, 1, true},        {256, SNET_NOT_TEXT, 0, true}, {256, SNET_TEXT, 232, true},
        {255, SNET_INT, 1, false},       {257, SNET_INT, 1, false},     {4, SNET_INT, 1, false},
        {256, 6, 1, false},              {256, -2, 1, false},           {256, SNET_TEXT, 233, false},
        {256, SNET_INT_ARRAY, -1, false}, {256, SNET_STRUCTS, 1 << 30, false},
    };
    int kept = 0;
    for (const Case &c : cases) {
        EXPECT_TRUE(Arrive(c.len, c.kind, c.count, 0)) << "every message is consumed";
        kept += c.kept;
        EXPECT_EQ(list_pok.Length, kept) << c.len << " " << c.kind << " " << c.count;
    }
    EXPECT_EQ(SnetDropped.load(), (int)(sizeof(cases) / sizeof(cases[0])) - kept);
    // The tag ends within its 16 bytes.
    EXPECT_EQ(list_pok.First->data.m[8 + SNET_TAG_BYTES - 1], 0);
    for (int i = 0; i < SNET_MAX_WAITING + 10; i++) Arrive(256, SNET_INT, 1, 1000 + i);
    EXPECT_EQ(list_pok.Length, SNET_MAX_WAITING);
    int32_t oldest;
    memcpy(&oldest, list_pok.First->data.m + SNET_VALUE_OFFSET, 4);
    EXPECT_EQ(oldest, 1010);
    TCP_NET_close();
    EXPECT_EQ(list_pok.Length, 0);
    EXPECT_EQ(SnetDropped.load(), 0);
}

TEST(NetScript, SynchroAndNoGame) {
    LEVELEDIT_TIME_DT = 0.6f;
    accelerator = 0.0f;
    Variable p[SCRIPT_MAX_PARAMS];
    int results[4];
    for (int &r : results) r = script_synchro(p);
    EXPECT_EQ(std::vector<int>(results, results + 4), std::vector<int>({0, 1, 0, 1}));
    LEVELEDIT_TIME_DT = 1.0f;
    // Without a game.
    EXPECT_EQ(script_check(p), -1);
    EXPECT_EQ(script_getipstr(p), -1);
    EXPECT_EQ(script_snetnb(p), 0);
    EXPECT_EQ(script_netok(p), 0);
}

namespace {

// The server, run in this process: alone once it serves, it waits for the
// client's messages, answers them and leaves (its close hands the game
// over to the client).
const char kServerScript[] =
    "{\n"
    "struct Pt\n{\nint a;\nfloat b;\n}\n"
    "int vi;\nfloat vf;\nint ai[4];\nfloat af[3];\nchar s[32];\nchar ss[32];\nstruct Pt st[2];\n"
    "int gi;\nfloat gf;\nint gai[4];\nchar gs[32];\nchar gss[32];\nstruct Pt gst[2];\nint done;\n"
    "int ga2;\nint gst1a;\nfloat gst1b;\nint alone;\nint got;\nint r;\n"
    "void OPEN()\n{\n"
    "  netserver(PORT);\n"
    "  alone = netnb();\n"
    "  vi = 42;\n  vf = 2.5;\n  ai[0] = 1;\n  ai[1] = 2;\n  ai[2] = 3;\n  ai[3] = 4;\n"
    "  af[0] = 0.5;\n  af[1] = 1.5;\n  af[2] = 2.5;\n"
    "  strcpy(s,\"hello\");\n  strcpy(ss,\"abcdef\");\n  strcpy(gss,\"zzzzzz\");\n"
    "  st[0].a = 7;\n  st[0].b = 0.25;\n  st[1].a = 8;\n  st[1].b = 0.75;\n"
    "  got = 0;\n"
    "}\n"
    "void LOOP()\n{\n"
    "  if (got == 0)\n  {\n"
    "    waitMS(5);\n"
    "    r = netrecv(\"done\",\"done\");\n"
    "    if (r == 0)\n    {\n"
    "      got = 1;\n"
    "      netrecv(\"ci\",\"gi\");\n      netrecv(\"cf\",\"gf\");\n      netrecv(\"cai\",\"gai\");\n"
    "      netrecv(\"cs\",\"gs\");\n      netrecvStr(\"css\",\"gss\");\n      netrecv(\"cst\",\"gst\");\n"
    "      ga2 = gai[2];\n      gst1a = gst[1].a;\n      gst1b = gst[1].b;\n"
    "      netsend(\"vi\",\"vi\",1);\n      netsend(\"vf\",\"vf\",1);\n      netsend(\"ai\",\"ai\",4);\n"
    "      netsend(\"af\",\"af\",3);\n      netsend(\"s\",\"s\",0);\n      netsendStr(\"ss\",\"ss\",3);\n"
    "      netsend(\"st\",\"st\",2);\n      netsend(\"abcdefghijklmnopqrst\",\"vi\",1);\n"
    "      vi = 1;\n      netsend(\"seq\",\"vi\",1);\n      vi = 2;\n      netsend(\"seq\",\"vi\",1);\n"
    "      vi = 9;\n      netsendto(1,\"to\",\"vi\",1);\n      netsendto(5,\"none\",\"vi\",1);\n"
    "      netsend(\"done\",\"vi\",1);\n"
    "      netwait();\n"
    "    }\n  }\n"
    "}\n"
    "void CLOSE()\n{\n  netclose();\n}\n"
    "}\n";

// The client, run by scriptrun: once its game is complete it notes the
// count and sends its values, then takes the server's, then waits for the
// game to be handed over to it; from then on its turns no longer wait.
const char kClientScript[] =
    "{\n"
    "struct Pt\n{\nint a;\nfloat b;\n}\n"
    "int ci;\nfloat cf;\nint cai[3];\nchar cs[32];\nchar css[32];\nstruct Pt cst[2];\nint one;\n"
    "int gi;\nfloat gf;\nint gai[4];\nfloat gaf[3];\nchar gs[32];\nchar gss[32];\nstruct Pt gst[2];\n"
    "float wrong;\nint wrongr;\nint firstr;\nint secondr;\nint longr;\nint glong;\nint seq1;\nint seq2;\n"
    "int ga3;\nfloat gaf2;\nint gst1a;\nfloat gst1b;\n"
    "int done;\nint finished;\nint nb;\nint ok;\nint r;\nint event;\nint after;\nint gto;\n"
    "void OPEN()\n{\n"
    "  netconnect(PORT,\"127.0.0.1\");\n"
    "  ci = 5;\n  cf = 0.125;\n  cai[0] = 10;\n  cai[1] = 20;\n  cai[2] = 30;\n"
    "  strcpy(cs,\"from client\");\n  strcpy(css,\"uvwxyz\");\n"
    "  strcpy(gs,\"xxxxxxxxxxxx\");\n  strcpy(gss,\"xxxxxxxxx\");\n"
    "  cst[0].a = 3;\n  cst[0].b = 1.5;\n  cst[1].a = 4;\n  cst[1].b = 4.5;\n  one = 1;\n"
    "  finished = 0;\n"
    "}\n"
    "void LOOP()\n{\n"
    "  if (ok == 0)\n  {\n"
    "    ok = netok();\n"
    "    if (ok == 1)\n    {\n"
    "      nb = netnb();\n"
    "      netsend(\"ci\",\"ci\",1);\n      netsend(\"cf\",\"cf\",1);\n      netsend(\"cai\",\"cai\",3);\n"
    "      netsend(\"cs\",\"cs\",0);\n      netsendStr(\"css\",\"css\",2);\n      netsend(\"cst\",\"cst\",2);\n"
    "      netsend(\"done\",\"one\",1);\n"
    "    }\n  }\n"
    "  if (ok == 1 && finished == 0)\n  {\n"
    "    r = netrecv(\"done\",\"done\");\n"
    "    if (r == 0)\n    {\n"
    "      finished = 1;\n"
    "      wrongr = netrecv(\"vi\",\"wrong\");\n"
    "      firstr = netrecv(\"vi\",\"gi\");\n      secondr = netrecv(\"vi\",\"gi\");\n"
    "      netrecv(\"vf\",\"gf\");\n      netrecv(\"ai\",\"gai\");\n      netrecv(\"af\",\"gaf\");\n"
    "      netrecv(\"s\",\"gs\");\n      netrecvStr(\"ss\",\"gss\");\n      netrecv(\"st\",\"gst\");\n"
    "      longr = netrecv(\"abcdefghijklmno\",\"glong\");\n"
    "      netrecv(\"seq\",\"seq1\");\n      netrecv(\"seq\",\"seq2\");\n"
    "      netrecv(\"to\",\"gto\");\n"
    "      ga3 = gai[3];\n      gaf2 = gaf[2];\n      gst1a = gst[1].a;\n      gst1b = gst[1].b;\n"
    "    }\n  }\n"
    "  if (finished == 1)\n  {\n"
    "    event = netcheck();\n"
    "    if (event == 666)\n    {\n      after = netcheck();\n      finished = 2;\n    }\n"
    "  }\n"
    "  if (finished < 2)\n  {\n    waitMS(5);\n  }\n"
    "}\n"
    "void CLOSE()\n{\n  netclose();\n}\n"
    "}\n";

// Turns of LOOP a scriptrun client is given: its turns wait only until its
// game has done what the row needs, so they bound nothing but a failing row.
const char kClientLoops[] = "100000";
// Seconds a row waits for a game to do what it needs, at most.
const double kGameSeconds = 60.0;

std::string WithPort(std::string text, int port) {
    for (size_t at; (at = text.find("PORT")) != std::string::npos;) text.replace(at, 4, std::to_string(port));
    return text;
}

const char *NetMode(bool native) { return native ? "generated code" : "interpreted"; }

// Writes the script text, its PORT replaced, to the temporary file `name`
// and runs it in scriptrun for that many turns, interpreted or as generated
// code, its output into `out`; this process's scripts then run in the same
// mode. The child's pid.
int SpawnScript(const std::string &text, const char *name, int port, const char *loops, bool native,
                const std::string &out) {
    script_native_code_enabled = native;
    const std::string file = TempPath(name);
    std::ofstream(file) << WithPort(text, port);
    std::vector<std::string> args = {std::string(ENGINE_BINARY_DIR) + "/tools/scriptrun", file, "--loops", loops};
    if (!native) args.push_back("--interpret");
    return Spawn(args, out);
}

Variable *Global(Program *p, const char *name) {
    for (int i = 0; i < p->nglobals; i++)
        if (p->globals[i].name && strcmp(p->globals[i].name, name) == 0) return &p->globals[i];
    return nullptr;
}

}  // namespace

namespace {

// This host's address as "netIP" gives it: the dotted text of the first
// IPv4 address its name has, or the name itself when it has none (a new
// machine's hosts file may not name it).
std::string HostAddressOrName() {
    char name[512] = {0};
    if (gethostname(name, sizeof(name) - 1) != 0) return "";
    addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0 || !list) return name;
    char text[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &((const sockaddr_in *)list->ai_addr)->sin_addr, text, sizeof(text));
    freeaddrinfo(list);
    return text;
}

}  // namespace

// The settings built-ins and the sends without a game, from a script: each
// row a global the call set, or the setting it changed.
TEST(NetScript, SettingsAndAddressFromAScript) {
    const char *text = R"({
int rProto;
int rName;
int rIP;
int rTo;
char ip[64];
int a;
void OPEN()
{
rProto=netprotocol(1);
netprotocol(7);
rName=netname("OTHER");
rIP=netIP(ip);
a=5;
rTo=netsendto(1,"t","a",1);
}
void LOOP()
{
}
void CLOSE()
{
netprotocol(0);
}
})";
    const int32_t protocolBefore = protocole_tcp_script;
    CleanDebug();
    Program *prog = new Program();
    ASSERT_TRUE(ScriptLoadText(prog, text, Translate, Class));
    prog->open->intExecute(nullptr, nullptr);
    for (const char *g : {"rProto", "rName", "rIP", "rTo"}) EXPECT_EQ(Global(prog, g)->int_value, 0) << g;
    EXPECT_EQ(protocole_tcp_script, 1);       // 1 taken, 7 ignored
    EXPECT_STREQ(sNETWORKNAME, "SNET");       // no game: the name stays
    EXPECT_EQ(std::string(Global(prog, "ip")->string_value), HostAddressOrName());
    prog->close->intExecute(nullptr, nullptr);
    EXPECT_EQ(protocole_tcp_script, 0);
    EXPECT_EQ(DebugCount(), 0);
    prog->Release();
    delete prog;
    protocole_tcp_script = protocolBefore;
}

// A server on a port another program listens on starts no game: it has
// no players and is not complete.
TEST(NetScript, AServerThatCannotListenHasNoPlayers) {
    const int port = FreePort();
    const int holder = ListeningSocket(port, 5, INADDR_ANY);
    ASSERT_GE(holder, 0);
    const std::string text = WithPort("{\nint nb;\nint ok;\nvoid OPEN()\n{\n  netserver(PORT);\n  nb = netnb();\n"
                                      "  ok = netok();\n}\nvoid LOOP()\n{\n}\nvoid CLOSE()\n{\n  netclose();\n}\n}\n",
                                      port);
    CleanDebug();
    Program *prog = new Program();
    ASSERT_TRUE(ScriptLoadText(prog, text.c_str(), Translate, Class));
    prog->open->intExecute(nullptr, nullptr);
    EXPECT_EQ(Global(prog, "nb")->int_value, 0);
    EXPECT_EQ(Global(prog, "ok")->int_value, 0);
    prog->close->intExecute(nullptr, nullptr);
    prog->Release();
    delete prog;
    CleanDebug();
    close(holder);
}

// Each script runs interpreted, then as generated code. The server is this
// process's, so it has served alone before the client starts.
TEST(NetScriptThreads, TwoScriptsExchangeEveryKind) {
    for (bool native : {false, true}) {
        SCOPED_TRACE(NetMode(native));
        const int port = FreePort();
        script_native_code_enabled = native;
        CleanDebug();
        Program *server = new Program();
        ASSERT_TRUE(ScriptLoadText(server, WithPort(kServerScript, port).c_str(), Translate, Class));
        server->open->intExecute(nullptr, nullptr);
        EXPECT_EQ(Global(server, "alone")->int_value, 1);
        const std::string clientOut = TempPath("script_client.out");
        const int pid = SpawnScript(kClientScript, "script_client.scr", port, kClientLoops, native, clientOut);
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(WaitFor(
            [&] {
                server->loop->intExecute(nullptr, nullptr);
                return Global(server, "got")->int_value == 1;
            },
            kGameSeconds));
        // Its close hands the game over to the client.
        server->close->intExecute(nullptr, nullptr);
        EXPECT_EQ(Global(server, "gi")->int_value, 5);
        EXPECT_EQ(Global(server, "gf")->float_value, 0.125f);
        EXPECT_EQ(Global(server, "ga2")->int_value, 30);
        EXPECT_STREQ(Global(server, "gs")->string_value, "from client");
        // The 3 bytes sent replace the start of the text.
        EXPECT_STREQ(Global(server, "gss")->string_value, "uvwzzz");
        EXPECT_EQ(Global(server, "gst1a")->int_value, 4);
        EXPECT_EQ(Global(server, "gst1b")->float_value, 4.5f);
        for (int i = 0; i < DebugCount(); i++) ADD_FAILURE() << DebugText(i);
        server->Release();
        delete server;
        CleanDebug();

        EXPECT_EQ(WaitChild(pid, kGameSeconds), 0);
        const std::string out = ReadFile(clientOut);
        for (const char *line : {
                 "nb = 2\n", "ok = 1\n", "finished = 2\n",
                 "wrongr = -1\n",  // a float takes no int message
                 "firstr = 0\n", "secondr = -1\n", "gi = 42\n", "gf = 2.5\n", "ga3 = 4\n", "gaf2 = 2.5\n",
                 // A received text's bytes replace the start of the text; a
                 // whole text carries its zero.
                 "gs = \"hello\"\n", "gss = \"abcdxxxxx\"\n", "gst1a = 8\n", "gst1b = 0.75\n",
                 "longr = 0\n", "glong = 42\n", "seq1 = 1\n", "seq2 = 2\n",
                 "gto = 9\n",     // netsendto peer 1: this client
                 "after = -1\n",  // the game was handed over once
             })
            EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
    }
    script_native_code_enabled = true;
}

namespace {

// A server that notes the last event it took (-1 none).
const char kPlainServerScript[] =
    "{\nint ev;\nint e;\n"
    "void OPEN()\n{\n  ev = -1;\n  netserver(PORT);\n}\n"
    "void LOOP()\n{\n  e = netcheck();\n  if (e != -1)\n  {\n    ev = e;\n  }\n  waitMS(5);\n}\n"
    "void CLOSE()\n{\n  netclose();\n}\n"
    "}\n";

// A client that joins by the address text ADDR, notes the count once its
// game is complete, and then leaves: from then on its turns no longer wait.
const char kJoinByTextScript[] =
    "{\n"
    "int nb;\nint ok;\n"
    "void OPEN()\n{\n  netconnect(PORT,\"ADDR\");\n}\n"
    "void LOOP()\n{\n  if (ok == 0)\n  {\n    ok = netok();\n    nb = netnb();\n    waitMS(5);\n  }\n}\n"
    "void CLOSE()\n{\n  netclose();\n}\n"
    "}\n";

}  // namespace

// A dotted address followed by white space, as a line read from a file
// ends, is the address: each row a client in scriptrun that joins this
// process's server by that text, both scripts interpreted, then as
// generated code; the server sees the client come and leave again.
TEST(NetScriptThreads, JoinsByADottedAddressWithATrailingBlank) {
    const char *texts[] = {"127.0.0.1 ", "127.0.0.1\t", "127.0.0.1\\n", "127.0.0.1 x"};
    for (const char *addr : texts) {
        for (bool native : {false, true}) {
            SCOPED_TRACE(std::string("[") + addr + "], " + NetMode(native));
            const int port = FreePort();
            script_native_code_enabled = native;
            CleanDebug();
            Program *server = new Program();
            ASSERT_TRUE(ScriptLoadText(server, WithPort(kPlainServerScript, port).c_str(), Translate, Class));
            server->open->intExecute(nullptr, nullptr);
            std::string text = kJoinByTextScript;
            text.replace(text.find("ADDR"), 4, addr);
            const std::string out = TempPath("join_by_text.out");
            const int pid = SpawnScript(text, "join_by_text.scr", port, kClientLoops, native, out);
            ASSERT_GT(pid, 0);
            // Client 1 left.
            EXPECT_TRUE(WaitFor(
                [&] {
                    server->loop->intExecute(nullptr, nullptr);
                    return Global(server, "ev")->int_value == 1;
                },
                kGameSeconds));
            server->close->intExecute(nullptr, nullptr);
            for (int i = 0; i < DebugCount(); i++) ADD_FAILURE() << DebugText(i);
            server->Release();
            delete server;
            CleanDebug();
            EXPECT_EQ(WaitChild(pid, kGameSeconds), 0);
            const std::string printed = ReadFile(out);
            EXPECT_NE(printed.find("nb = 2\n"), std::string::npos) << printed;
            EXPECT_NE(printed.find("ok = 1\n"), std::string::npos) << printed;
        }
    }
    script_native_code_enabled = true;
}

namespace {

// A client that joins the game on PORT and notes whether its game is
// complete, at once and at every turn.
const char kJoinLaterScript[] =
    "{\nint ok;\nvoid OPEN()\n{\n  netconnect(PORT,\"127.0.0.1\");\n  ok = netok();\n}\n"
    "void LOOP()\n{\n  ok = netok();\n}\nvoid CLOSE()\n{\n  netclose();\n}\n}\n";

// Connections started to fill a listener's backlog, at most.
const int kBacklogFillers = 8;
// Milliseconds a loopback connection is given to be taken by the kernel.
const int kTakenMs = 200;

// Starts a connection to 127.0.0.1:port; true when the kernel took it in
// time, false when it stays unanswered. The socket goes into sockets.
bool ConnectionTaken(int port, std::vector<int> &sockets) {
    return ConnectionTakenAt(port, htonl(INADDR_LOOPBACK), kTakenMs, sockets);
}

bool TakeAll(RecvData *) { return true; }

}  // namespace

// A server that takes the connection and says nothing, or one that never
// takes it (its backlog is full), does not hold the joining script until the
// join's time-out: "netconnect" returns once the server has been silent for
// a frame, its game not complete, and a server that answers later is still
// joined. Each case runs as generated code and interpreted.
TEST(NetScriptThreads, ASilentServerDoesNotHoldTheJoinUntilItsTimeOut) {
    using Clock = std::chrono::steady_clock;
    struct SilentCase {
        const char *name;
        bool takes;   // the kernel takes the connection; else the backlog is full
        bool native;  // the script runs as generated code; else interpreted
    };
    const SilentCase cases[] = {{"takes_and_stays_silent", true, true},
                                {"takes_and_stays_silent, interpreted", true, false},
                                {"never_takes", false, true},
                                {"never_takes, interpreted", false, false}};
    const bool was_native = script_native_code_enabled;
    for (const SilentCase &c : cases) {
        SCOPED_TRACE(c.name);
        script_native_code_enabled = c.native;
        const int port = FreePort();
        TCP server;
        server.port = port;
        server.onMessage = TakeAll;
        // Held, the server's thread waits on its state: nothing answers.
        std::unique_lock<std::recursive_mutex> silence(server.stateBusy, std::defer_lock);
        int holder = -1;
        std::vector<int> fillers;
        if (c.takes) {
            ASSERT_TRUE(server.Init(nullptr));
            ASSERT_TRUE(server.SetName("S"));
            silence.lock();
        } else {
            holder = ListeningSocket(port, 0, INADDR_LOOPBACK);
            ASSERT_GE(holder, 0);
            bool full = false;
            for (int i = 0; i < kBacklogFillers && !full; i++) full = !ConnectionTaken(port, fillers);
            ASSERT_TRUE(full);
        }
        CleanDebug();
        Program *prog = new Program();
        ASSERT_TRUE(ScriptLoadText(prog, WithPort(kJoinLaterScript, port).c_str(), Translate, Class));
        const Clock::time_point start = Clock::now();
        prog->open->intExecute(nullptr, nullptr);
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), NetConnectTimeoutSeconds / 2.0);
        EXPECT_EQ(Global(prog, "ok")->int_value, 0);
        if (c.takes) {
            silence.unlock();
            EXPECT_TRUE(WaitFor(
                [&] {
                    prog->loop->intExecute(nullptr, nullptr);
                    return Global(prog, "ok")->int_value == 1;
                },
                10.0));
        }
        const Clock::time_point closing = Clock::now();
        prog->close->intExecute(nullptr, nullptr);
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - closing).count(), 1.0);
        prog->Release();
        delete prog;
        CleanDebug();
        if (c.takes) {
            server.Migration();
            server.Free();
        }
        for (int sock : fillers) close(sock);
        if (holder >= 0) close(holder);
    }
    script_native_code_enabled = was_native;
}

// The wait of the network helpers counts whole seconds, whatever its name
// says: a wait of 1 lasts at least a second (0 and below return).
TEST(NetScript, WaitCountsInSeconds) {
    using Clock = std::chrono::steady_clock;
    WAIT_ms(0);
    WAIT_ms(-3);
    const Clock::time_point start = Clock::now();
    WAIT_ms(1);
    EXPECT_GE(std::chrono::duration<double>(Clock::now() - start).count(), 0.99);
}
