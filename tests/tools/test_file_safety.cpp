// The render tool never loses a file: every case below is run in one folder
// that holds the inputs, earlier outputs and special files, and after each
// run every file that was there is byte for byte what it was, and no
// temporary file is left.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <thread>

#include "tests/tools/render_fixtures.h"

using namespace rendertest;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// What a folder holds: per name, the kind and the contents (or link target).
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> all;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string p = e.path().string();
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) {
            ADD_FAILURE() << "cannot stat " << p;
            continue;
        }
        std::string& v = all[e.path().filename().string()];
        if (S_ISREG(st.st_mode))
            v = "file:" + slurp(p);
        else if (S_ISLNK(st.st_mode))
            v = "link:" + fs::read_symlink(e.path()).string();
        else if (S_ISDIR(st.st_mode))
            v = "folder";
        else
            v = "node:" + std::to_string(st.st_mode & S_IFMT) + ":" + std::to_string(st.st_rdev);
    }
    return all;
}

struct Outcome {
    int code = -1;   // exit status, or -1 when ended by a signal
    int signal = 0;  // the signal that ended it
    bool killed = false;
    std::string out, err;
};

// How a case runs the tool.
struct Launch {
    int killWith = 0;         // sent once the render's temporary file exists
    rlim_t fileLimit = 0;     // RLIMIT_FSIZE in bytes, 0 for none
    bool ignoreXfsz = false;  // SIGXFSZ ignored, so that a write past the limit fails
};

}  // namespace

class FileSafety : public RenderTool {
protected:
    Outcome spawn(const std::vector<std::string>& args, const Launch& launch) {
        std::vector<std::string> all = {VESK_RENDER_TOOL, "--plugin", VESK_BUNDLE};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string out = io + "/stdout", err = io + "/stderr";

        const pid_t pid = ::fork();
        if (pid == 0) {
            // Signals as a fresh process has them, and no core files.
            for (int s = 1; s < NSIG; ++s) std::signal(s, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            rlimit core{0, 0};
            ::setrlimit(RLIMIT_CORE, &core);
            if (launch.fileLimit) {
                rlimit f{launch.fileLimit, launch.fileLimit};
                ::setrlimit(RLIMIT_FSIZE, &f);
            }
            if (launch.ignoreXfsz) std::signal(SIGXFSZ, SIG_IGN);
            const int in = ::open("/dev/null", O_RDONLY);
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(in, 0), ::dup2(o, 1), ::dup2(e, 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        Outcome r;
        if (pid < 0) return r;
        if (launch.killWith) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            bool seen = false;
            while (!seen && std::chrono::steady_clock::now() < until) {
                for (const auto& e : fs::directory_iterator(dir))
                    seen |= e.path().filename().string().find(".part") != std::string::npos;
                if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_TRUE(seen) << "the render's temporary file never appeared";
            ::kill(pid, launch.killWith);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFEXITED(status)) r.code = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) r.killed = true, r.signal = WTERMSIG(status);
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }

    void SetUp() override {
        RenderTool::SetUp();
        io = dir + "-io";
        fs::create_directory(io);
    }
    void TearDown() override {
        fs::remove_all(io);
        RenderTool::TearDown();
    }

    std::string io;  // the tool's stdout and stderr, outside the watched folder
};

TEST_F(FileSafety, RefusedOrInterruptedRunsLeaveEveryFileAsItWas) {
    // Inputs, a valid state and a long input that takes a while at one
    // frame per block with 4x oversampling.
    writeAudio(path("in.wav"), 48000, 2, signal(4800, 2, 0.25));
    writeAudio(path("key.wav"), 48000, 1, signal(4800, 1, 0.25, 7));
    writeAudio(path("long.wav"), 48000, 2, signal(48000 * 20, 2, 0.25, 3));
    ASSERT_EQ(run({"--save-state", path("good.state")}).code, 0);
    fs::create_directory(path("sub"));
    fs::create_directory(path("folder.state"));
    std::ofstream(path("huge.state"), std::ios::binary) << std::string(1 << 20, '\x01');
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);
    // Device nodes of our own (never the real ones in /dev); making them
    // takes root, as in CI. Without, the rows that use them are left out.
    const bool devices = ::mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
                         ::mknod(path("zero").c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0 &&
                         ::mknod(path("loop").c_str(), S_IFBLK | 0660, makedev(7, 200)) == 0;
    if (!devices) std::fprintf(stderr, "not root: the cases with device nodes are left out\n");
    ASSERT_EQ(::symlink("null", path("null-link").c_str()), 0);
    {
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const std::string p = path("socket");
        ASSERT_LT(p.size(), sizeof a.sun_path);
        std::memcpy(a.sun_path, p.c_str(), p.size() + 1);
        ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ::close(s);
    }
    std::ofstream(path("previous.wav"), std::ios::binary) << "an earlier render";

    struct Case {
        std::string name;
        std::vector<std::string> args;
        int code;             // expected exit status; -1: ended by `launch.killWith`
        std::string message;  // the one error line, without "vesk-render: "; empty: no line
        Launch launch;
        std::function<void()> setup;
    };
    std::vector<Case> cases;

    // Every pair of files named on the command line of which one is
    // written, each pair aliased in four ways. Each role has its own file.
    struct Role {
        const char* option;  // "" for the positional ones
        const char* role;
        const char* file;
        bool output;
    };
    const Role roles[] = {
        {"", "INPUT", "in.wav", false},
        {"--key", "--key", "key.wav", false},
        {"--load-state", "--load-state", "good.state", false},
        {"", "OUTPUT", "out.wav", true},
        {"--save-state", "--save-state", "out.state", true},
        {"--plot", "--plot", "out.png", true},
        {"--editor", "--editor", "editor.png", true},
    };
    const char* const ways[] = {"./", "../", "hard link", "symbolic link"};
    int serial = 0;
    for (size_t a = 0; a < std::size(roles); ++a)
        for (size_t b = a + 1; b < std::size(roles); ++b) {
            if (!roles[b].output) continue;  // outputs follow the inputs in the table
            for (const char* way : ways) {
                const std::string target = path(roles[a].file);
                const std::string tag = "alias" + std::to_string(serial++) + "-";
                std::string alias;
                std::function<void()> setup;
                // An earlier output is a file that exists, so that it can be linked to.
                if (roles[a].output) setup = [target] { std::ofstream(target) << "an earlier output"; };
                const std::string w = way;
                if (w == "./")
                    alias = dir + "/./" + roles[a].file;
                else if (w == "../")
                    alias = dir + "/sub/../" + roles[a].file;
                else {
                    alias = path(tag + roles[a].file);
                    const bool hard = w == "hard link";
                    const std::string file = roles[a].file;
                    setup = [setup, target, alias, hard, file] {
                        if (setup) setup();
                        if (hard)
                            ASSERT_EQ(::link(target.c_str(), alias.c_str()), 0);
                        else
                            ASSERT_EQ(::symlink(file.c_str(), alias.c_str()), 0);
                    };
                }
                std::vector<std::string> args;
                std::string input = path("in.wav"), output = path("out.wav");
                for (size_t r = 0; r < std::size(roles); ++r) {
                    const std::string p = r == b ? alias : path(roles[r].file);
                    if (std::string(roles[r].role) == "INPUT")
                        input = p;
                    else if (std::string(roles[r].role) == "OUTPUT")
                        output = p;
                    else
                        args.insert(args.end(), {roles[r].option, p});
                }
                args.insert(args.begin(), {input, output});
                cases.push_back({std::string(roles[b].role) + " names " + roles[a].role + " by " + way,
                                 args,
                                 1,
                                 std::string(roles[b].role) + " '" + alias + "' is the same file as " +
                                     roles[a].role + " '" + target + "'",
                                 {},
                                 setup});
            }
        }

    const std::string in = path("in.wav"), out = path("out.wav");
    auto cannotWrite = [&](const std::string& option, const std::string& name, const std::string& why) {
        return (option.empty() ? "" : option + ": ") + "cannot write '" + path(name) + "': " + why;
    };
    const std::vector<Case> more = {
        // Outputs that are not regular files.
        {"OUTPUT is a character device",
         {in, path("null")},
         1,
         cannotWrite("", "null", "it is a character device, not a regular file"),
         {},
         {}},
        {"OUTPUT is a block device",
         {in, path("loop")},
         1,
         cannotWrite("", "loop", "it is a block device, not a regular file"),
         {},
         {}},
        {"--plot is a FIFO",
         {in, out, "--plot", path("fifo")},
         1,
         cannotWrite("--plot", "fifo", "it is a FIFO, not a regular file"),
         {},
         {}},
        {"--save-state is a socket",
         {"--save-state", path("socket")},
         1,
         cannotWrite("--save-state", "socket", "it is a socket, not a regular file"),
         {},
         {}},
        {"--editor is a link to a device",
         {"--editor", path("null-link")},
         1,
         cannotWrite("--editor", "null-link", "it is a link to a character device, not to a regular file"),
         {},
         {}},
        {"--generate-demo onto a FIFO",
         {"--generate-demo", path("fifo"), "--seconds", "0.1"},
         1,
         cannotWrite("--generate-demo", "fifo", "it is a FIFO, not a regular file"),
         {},
         {}},
        // Text that is not UTF-8.
        {"stray byte",
         {in, out, "--set", "Ratio=4:1\xff"},
         2,
         "--set: the text is not valid UTF-8 (see --help)",
         {},
         {}},
        {"overlong slash",
         {in, out, "--set", "Ratio=\xc0\xaf"},
         2,
         "--set: the text is not valid UTF-8 (see --help)",
         {},
         {}},
        {"surrogate",
         {in, out, "--set", "Thres\xed\xa0\x80hold=0 dB"},
         2,
         "--set: the text is not valid UTF-8 (see --help)",
         {},
         {}},
        {"cut-off sequence",
         {in, out, "--set", "Threshold=0 dB\xe2\x82"},
         2,
         "--set: the text is not valid UTF-8 (see --help)",
         {},
         {}},
        // State inputs that are not small regular files.
        {"state from a folder",
         {in, out, "--load-state", path("folder.state")},
         1,
         "state file: '" + path("folder.state") + "' is a folder",
         {},
         {}},
        {"state from a FIFO without a writer",
         {in, out, "--load-state", path("fifo")},
         1,
         "state file: '" + path("fifo") + "' is a FIFO, not a regular file",
         {},
         {}},
        {"state from an endless device",
         {in, out, "--load-state", path("zero")},
         1,
         "state file: '" + path("zero") + "' is a character device, not a regular file",
         {},
         {}},
        {"oversized state",
         {in, out, "--load-state", path("huge.state")},
         1,
         "state file '" + path("huge.state") + "' is not a valid state: it is longer than 112 bytes",
         {},
         {}},
        // A write that fails: the file size limit with SIGXFSZ ignored.
        {"write past the file size limit",
         {path("long.wav"), path("previous.wav")},
         1,
         "write failed: ",
         Launch{0, 1 << 16, true},
         {}},
    };
    for (const auto& c : more) {
        bool device = false;
        for (const auto& a : c.args)
            for (const char* node : {"null", "zero", "loop", "null-link"}) device |= a == path(node);
        if (devices || !device) cases.push_back(c);
    }

    // A render ended by each catchable signal that ends a process by default.
    const std::vector<int> fatal = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP,   SIGABRT,
                                    SIGBUS,  SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2,   SIGPIPE,
                                    SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ,   SIGVTALRM, SIGPROF,
                                    SIGIO,   SIGPWR,  SIGSYS,  SIGSTKFLT, SIGRTMIN,  SIGRTMAX};
    for (int sig : fatal)
        cases.push_back({std::string("ended by ") + (sigabbrev_np(sig) ? sigabbrev_np(sig) : "RT") + " " +
                             std::to_string(sig),
                         {path("long.wav"), path("previous.wav"), "--block", "1", "--set", "Oversampling=4x",
                          "--save-state", path("previous.wav.state")},
                         -1,
                         "",
                         Launch{sig, 0, false},
                         {}});
    // The real limit: a render that grows past it gets SIGXFSZ.
    cases.push_back(
        {"file size limit", {path("long.wav"), path("previous.wav")}, -1, "", Launch{0, 1 << 16, false}, {}});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.setup) c.setup();
        const auto before = snapshot(dir);
        const Outcome r = spawn(c.args, c.launch);
        // Sanitizer runtimes report faults themselves and end the process their own way.
        const bool sanitizerSignal =
            kSanitized &&
            (c.launch.killWith == SIGSEGV || c.launch.killWith == SIGBUS || c.launch.killWith == SIGFPE);
        if (c.code >= 0) {
            EXPECT_FALSE(r.killed) << "signal " << r.signal;
            EXPECT_EQ(r.code, c.code) << r.err;
            EXPECT_EQ(r.err.rfind("vesk-render: " + c.message, 0), 0u) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        } else if (sanitizerSignal) {
            EXPECT_TRUE(r.killed || r.code != 0);
        } else {
            const int expected = c.launch.killWith ? c.launch.killWith : SIGXFSZ;
            EXPECT_TRUE(r.killed) << "exit " << r.code << ": " << r.err;
            EXPECT_EQ(r.signal, expected);
            EXPECT_EQ(r.err, "");
        }
        EXPECT_EQ(snapshot(dir), before) << "every file as it was, and no temporary file";
    }
}

// NaN and infinite samples are counted; the levels are those of the finite
// samples.
TEST_F(RenderTool, NonFiniteSamplesAreCountedNotMeasured) {
    std::vector<float> v = signal(4800, 2, 0.5);
    v[100] = std::numeric_limits<float>::quiet_NaN();
    v[201] = std::numeric_limits<float>::infinity();
    v[302] = -std::numeric_limits<float>::infinity();
    writeAudio(path("in.wav"), 48000, 2, v);
    const Result r = run({path("in.wav"), path("out.wav")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("input:           peak   -6.0 dBFS"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(3 non-finite samples left out)"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("inf"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("120.0"), std::string::npos) << r.out;
}

// An output that is a link to a regular file: the link is replaced by the
// new file, and the file it pointed to stays as it was.
TEST_F(RenderTool, AnOutputLinkIsReplacedAndItsTargetKept) {
    writeAudio(path("in.wav"), 48000, 2, signal(4800, 2, 0.25));
    std::ofstream(path("kept.state")) << "not to be touched";
    ASSERT_EQ(::symlink("kept.state", path("link.state").c_str()), 0);
    const Result r = run({path("in.wav"), path("out.wav"), "--save-state", path("link.state")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(slurp(path("kept.state")), "not to be touched");
    EXPECT_FALSE(fs::is_symlink(path("link.state")));
    ASSERT_EQ(run({"--save-state", path("direct.state")}).code, 0);
    EXPECT_EQ(slurp(path("link.state")), slurp(path("direct.state")));
}
