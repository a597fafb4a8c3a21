// orvane-cli over Modbus/TCP Security against pymodbus's TLS slave: reads and writes with and
// without a client certificate (a write read back by pymodbus's own TLS client), each failed
// handshake exiting 2 with its reason, and the options' rules (port 802 by default with
// --tls, TLS only in the Modbus TCP mode, the file options only with --tls).
#include "cli/cli_options.h"
#include "slave/program_process.h"
#include "transport/tls_peers.h"

#include <gtest/gtest.h>

#ifndef ORVANE_CLI_PROGRAM
#error "ORVANE_CLI_PROGRAM names the orvane-cli executable"
#endif

using namespace orvane;
using namespace orvane::test;

namespace {

std::vector<std::string> Cli(int port, std::vector<std::string> tail) {
    std::vector<std::string> args{ORVANE_CLI_PROGRAM, "--tls", "--port", std::to_string(port)};
    args.insert(args.end(), tail.begin(), tail.end());
    return args;
}

} // namespace

TEST(CliTls, ReadsAndWritesWithAndWithoutAClientCertificate) {
    const CertFolder& certs = TestCerts();
    for (const bool clientCert : {false, true}) {
        SCOPED_TRACE(clientCert ? "client certificate" : "no client certificate");
        // A new slave serves each pass. In the second pass it is started with --ca, the argument
        // that makes it turn away a client without a certificate in the failure test below, so
        // that pass succeeds only if the client certificate is really sent.
        PeerProcess slave(
            TlsSlaveArgs("server", clientCert ? std::vector<std::string>{"--ca", certs.Pem("ca")}
                                              : std::vector<std::string>{}),
            "READY");
        std::vector<std::string> tls{"--ca", certs.Pem("ca")};
        if (clientCert) {
            tls.insert(tls.end(), {"--cert", certs.Pem("client"), "--key", certs.Key("client")});
        }
        // Copies the shared TLS options for each command, so the read's arguments do not pile up
        // in front of the write's.
        auto with = [&](std::vector<std::string> command) {
            std::vector<std::string> tail = tls;
            tail.insert(tail.end(), command.begin(), command.end());
            return RunProgram(Cli(slave.Port(), tail));
        };
        const ProgramResult read = with({"read", "holding", "0", "3"});
        ASSERT_EQ(read.Status, 0) << read.Err;
        // Searches for two of the values rather than comparing the whole output, which leaves its
        // layout free to change.
        EXPECT_NE(read.Out.find("1000"), std::string::npos) << read.Out;
        EXPECT_NE(read.Out.find("1002"), std::string::npos) << read.Out;

        const ProgramResult write = with({"write", "register", "9", "777"});
        ASSERT_EQ(write.Status, 0) << write.Err;
        // The value is read back over a separate connection by another implementation, so a CLI
        // that only reported success would fail here. The client certificate is passed in both
        // passes, also to the slave that was started without --ca.
        const std::string peer =
            RunToEnd({"/usr/bin/python3", PeersDir() + "/modbus_tls_client.py", "--port",
                      std::to_string(slave.Port()), "--ca", certs.Pem("ca"), "--cert",
                      certs.Pem("client"), "--key", certs.Key("client"), "read:holding:9:1"});
        EXPECT_NE(peer.find("ok 777"), std::string::npos) << peer;
    }
}

TEST(CliTls, FailedHandshakesExitTwoWithTheReason) {
    const CertFolder& certs = TestCerts();
    struct Case {
        const char* name;
        // Selects the certificate the slave presents; the next two members are extra arguments for
        // the slave and for the CLI.
        std::string served;
        std::vector<std::string> slave;
        std::vector<std::string> options;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"unknown CA", "unknown", {}, {}, "TLS: certificate not trusted"},
        {"wrong host name",
         "server",
         {},
         {"--server-name", "plc.example"},
         "TLS: host name mismatch"},
        {"expired certificate", "expired", {}, {}, "TLS: certificate expired"},
        {"no client certificate",
         "server",
         {"--ca", certs.Pem("ca")},
         {},
         "TLS: no client certificate accepted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeerProcess slave(TlsSlaveArgs(c.served, c.slave), "READY");
        // The CA is given in every case, so "unknown CA" fails because the served certificate does
        // not chain to it and not because no CA was named.
        std::vector<std::string> tail{"--ca", certs.Pem("ca")};
        tail.insert(tail.end(), c.options.begin(), c.options.end());
        tail.insert(tail.end(), {"read", "holding", "0", "1"});
        const ProgramResult p = RunProgram(Cli(slave.Port(), tail));
        EXPECT_EQ(p.Status, 2) << p.Err;
        // The message must name the endpoint as well as the reason, so both parts are searched for
        // separately.
        EXPECT_NE(p.Err.find("cannot open 127.0.0.1:" + std::to_string(slave.Port())),
                  std::string::npos)
            << p.Err;
        EXPECT_NE(p.Err.find(c.reason), std::string::npos) << p.Err;
    }
}

// Calls the parser directly, with no process or connection.
TEST(CliTls, OptionRules) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        int port;
        const char* error;
    };
    // The explicit port is tried before and after --tls: 1802 must win both times, so the 802
    // default may not overwrite a port that was already parsed.
    for (const Case& c : {
             Case{{"--tls", "read", "holding", "0", "1"}, true, 802, ""},
             Case{{"--tls", "--port", "1802", "read", "holding", "0", "1"}, true, 1802, ""},
             Case{{"--port", "1802", "--tls", "read", "holding", "0", "1"}, true, 1802, ""},
             Case{{"read", "holding", "0", "1"}, true, 502, ""},
             Case{{"--tls", "--mode", "rtu-tcp", "read", "holding", "0", "1"},
                  false,
                  0,
                  "--tls needs --mode tcp"},
             Case{{"--ca", "ca.pem", "read", "holding", "0", "1"},
                  false,
                  0,
                  "--ca, --cert, --key and --server-name need --tls"},
             Case{{"--tls", "--cert"}, false, 0, "--cert needs a value"},
         }) {
        SCOPED_TRACE(c.args.front());
        cli::CliOptions o;
        std::string error;
        EXPECT_EQ(cli::ParseCliArgs(c.args, o, error), c.ok) << error;
        if (c.ok) {
            // The port is compared only after a successful parse; the 0 in the failing rows is a
            // filler.
            EXPECT_EQ(o.Link.Port, c.port);
        } else {
            EXPECT_EQ(error, c.error);
        }
    }
    cli::CliOptions o;
    std::string error;
    // None of these files is created by the test, so parsing has to store the names without
    // opening them.
    ASSERT_TRUE(cli::ParseCliArgs({"--tls", "--ca", "a.pem", "--cert", "c.pem", "--key", "k.pem",
                                   "--server-name", "meter", "read", "holding", "0", "1"},
                                  o, error));
    EXPECT_TRUE(o.Link.Tls);
    EXPECT_EQ(o.Link.TlsCa, "a.pem");
    EXPECT_EQ(o.Link.TlsCert, "c.pem");
    EXPECT_EQ(o.Link.TlsKey, "k.pem");
    EXPECT_EQ(o.Link.TlsServerName, "meter");
}
