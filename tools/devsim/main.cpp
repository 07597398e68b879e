// orv-devsim: a simulated device on a pseudo-terminal, for scripts and demos.
// Prints the terminal's path alone on the first line of standard output, then serves until it is
// ended (SIGINT, SIGTERM). When the device hangs up and comes back (a reboot), it prints
// "hangup" and "back PATH" lines.
#include "ModelTable.h"
#include "SimulatedDevice.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <pthread.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Writes the same help text to the stream it is given: standard output for --help, which then
// exits 0, and standard error after a bad option, which then exits 2.
void usage(FILE* out)
{
    std::fputs("usage: orv-devsim --model NAME [options]\n"
               "       orv-devsim --list-models\n"
               "  --model NAME             model name, product-ID text or board (0x10662000); Unknown for\n"
               "                           a product the catalogue does not know\n"
               "  --serial S               serial number\n"
               "  --name N                 system name\n"
               "  --protocol-version V     1 or 2 (default 2)\n"
               "  --firmware VERSION       running firmware version (dotted)\n"
               "  --new-firmware VERSION   version reported after an update and reboot\n"
               "  --formatted-serial present|missing|zero\n"
               "  --address-mode dhcp|static\n"
               "  --authentication 0|1\n"
               "  --dhcp-delay MS          time to a lease (default 1500)\n"
               "  --dhcp-fail              the negotiation fails\n"
               "  --dhcp-nfs               runs from an NFS root: no negotiation, the state reads \"none\"\n"
               "  --upload-unavailable     a claim of the upload space is not granted\n"
               "  --upload-claimed         another system already holds the upload request\n"
               "  --upload-location PATH   --upload-location-delay MS\n"
               "  --verify-result N        0 to 6 (default 0)   --verify-stays (stays 1)\n"
               "  --verify-delay MS        --commit-ms MS       --commit-state N (default 3)\n"
               "  --reboot-ms MS           time away during a reboot (default 1000)\n"
               "  --kermit own|gkermit|ckermit  the Kermit receiver after the hand-over\n"
               "  --throttle               pace the line to 230400 baud at 11 bits a byte\n"
               "  --throttle-baud BAUD     pace the line to BAUD instead\n"
               "  --fault KIND,COMMAND,COUNT,ARG[,SKIP]  (repeatable) KIND one of silence, garbage, badcrc,\n"
               "                           refuse, wrongid, wrongtype, delay, slow, hangup-frame,\n"
               "                           hangup-transfer, kermit-drop-data, kermit-damage-data,\n"
               "                           kermit-drop-ack, kermit-drop-acks-of; COMMAND empty for all;\n"
               "                           COUNT -1 for ever; ARG: the tag, the garbage text, the\n"
               "                           milliseconds or packets (for the kermit- faults: which packet\n"
               "                           of the next transfer; for kermit-drop-acks-of the packet type\n"
               "                           whose acknowledgements are all lost, Z or B)\n",
               out);
}

void listModels()
{
    // One tab-separated row per catalogue model: board ID as eight hex digits, product-ID text,
    // model name, "enetd" or "networkd", and the count of media interfaces.
    for (const devsim::ModelInfo& model : devsim::ModelTable::models()) {
        std::printf("0x%08x\t%s\t%s\t%s\t%d\n", model.boardId, model.productId.c_str(),
                    model.modelName.c_str(), model.enetd ? "enetd" : "networkd", model.mediaInterfaces);
    }
    // The unknown product ends the list with "networkd" and 0 interfaces written as constants,
    // whatever its own fields hold.
    const devsim::ModelInfo& unknown = devsim::ModelTable::unknownProduct();
    std::printf("0x%08x\t%s\t%s\t%s\t%d\n", unknown.boardId, unknown.productId.c_str(),
                unknown.modelName.c_str(), "networkd", 0);
}

} // namespace

// Parses every argument into options and faults, builds and starts the device, prints its terminal
// path, then blocks until SIGINT or SIGTERM and stops the device.
int main(int argc, char** argv)
{
    devsim::DeviceOptions options;
    std::vector<devsim::Fault> faults;
    bool throttle = false;
    int throttleBaud = devsim::SimulatedDevice::kThrottleBaud;
    devsim::SimulatedDevice::KermitPeer peer = devsim::SimulatedDevice::KermitPeer::Own;
    std::string modelName;

    using Handler = std::function<bool(const std::string&)>;
    // Returns a reference to options.update, so the handlers below write straight into the update
    // behaviour.
    auto u = [&options]() -> devsim::UpdateBehaviour& { return options.update; };
    // Options that take the next argument as their value; a handler returns false to refuse the
    // value, and std::stoi or std::stoul throwing on non-numeric text is caught in the loop below.
    const std::map<std::string, Handler> withValue = {
        {"--model",
         [&](const std::string& v) {
             modelName = v;
             return true;
         }},
        {"--serial",
         [&](const std::string& v) {
             options.identity.serial = v;
             return true;
         }},
        {"--name",
         [&](const std::string& v) {
             options.identity.name = v;
             return true;
         }},
        {"--protocol-version",
         [&](const std::string& v) {
             options.protocolVersion = uint32_t(std::stoul(v));
             return true;
         }},
        {"--firmware",
         [&](const std::string& v) {
             options.identity.firmwareVersion = v;
             return true;
         }},
        {"--new-firmware",
         [&](const std::string& v) {
             u().newFirmwareVersion = v;
             return true;
         }},
        {"--formatted-serial",
         [&](const std::string& v) {
             using F = devsim::Identity::FormattedSerial;
             // Any other text is stored as Present, but the return below refuses it, so the
             // program exits 2.
             options.identity.formattedSerial = v == "missing" ? F::Missing
                                                : v == "zero"  ? F::Zero
                                                               : F::Present;
             return v == "missing" || v == "zero" || v == "present";
         }},
        {"--address-mode",
         [&](const std::string& v) {
             // Any text but "dhcp" gives 2, so "static" and unknown text alike are taken without
             // refusal.
             options.identity.addressMode = v == "dhcp" ? 1 : 2;
             return true;
         }},
        {"--authentication",
         [&](const std::string& v) {
             options.identity.authentication = uint32_t(std::stoul(v));
             return true;
         }},
        {"--dhcp-delay",
         [&](const std::string& v) {
             options.dhcp.delayMs = std::stoi(v);
             return true;
         }},
        {"--upload-location",
         [&](const std::string& v) {
             u().uploadLocation = v;
             return true;
         }},
        {"--upload-location-delay",
         [&](const std::string& v) {
             u().uploadLocationDelayMs = std::stoi(v);
             return true;
         }},
        {"--verify-result",
         [&](const std::string& v) {
             u().verificationResult = uint32_t(std::stoul(v));
             return true;
         }},
        {"--verify-delay",
         [&](const std::string& v) {
             u().verifyDelayMs = std::stoi(v);
             return true;
         }},
        {"--commit-ms",
         [&](const std::string& v) {
             u().commitDurationMs = std::stoi(v);
             return true;
         }},
        {"--commit-state",
         [&](const std::string& v) {
             u().commitFinalState = uint32_t(std::stoul(v));
             return true;
         }},
        {"--reboot-ms",
         [&](const std::string& v) {
             u().rebootDelayMs = std::stoi(v);
             return true;
         }},
        {"--throttle-baud",
         [&](const std::string& v) {
             // --throttle-baud turns throttling on by itself; 0 or a negative baud is refused.
             throttle = true;
             throttleBaud = std::stoi(v);
             return throttleBaud > 0;
         }},
        {"--kermit",
         [&](const std::string& v) {
             using P = devsim::SimulatedDevice::KermitPeer;
             // Unknown text falls to Own here and is then refused by the return on the next line.
             peer = v == "gkermit" ? P::GKermit : v == "ckermit" ? P::CKermit : P::Own;
             return v == "gkermit" || v == "ckermit" || v == "own";
         }},
        {"--fault",
         [&](const std::string& v) {
             // The fault is appended first so parseFault fills the stored copy in place; a failed
             // parse ends the program, so a half-filled entry is never used.
             devsim::Fault fault{};
             faults.push_back(fault);
             return devsim::parseFault(v, faults.back());
         }},
    };
    // Options with no value, each only setting its field.
    const std::map<std::string, std::function<void()>> flags = {
        {"--dhcp-fail", [&] { options.dhcp.succeeds = false; }},
        {"--dhcp-nfs", [&] { options.dhcp.nfsRoot = true; }},
        {"--upload-unavailable", [&] { u().uploadAvailable = false; }},
        {"--upload-claimed", [&] { u().claimedByOther = true; }},
        {"--verify-stays", [&] { u().staysVerifying = true; }},
        {"--throttle", [&] { throttle = true; }},
    };

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // --list-models and --help act as soon as they are reached, even if options before them
        // were already parsed.
        if (arg == "--list-models") {
            listModels();
            return 0;
        }
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        }
        if (auto flag = flags.find(arg); flag != flags.end()) {
            flag->second();
            continue;
        }
        auto option = withValue.find(arg);
        // False when the option is unknown or is the last argument with no value; the && below
        // then skips the call, so neither i nor the end iterator is touched.
        bool ok = option != withValue.end() && i + 1 < argc;
        try {
            // ++i consumes the value, so the loop resumes after it; for "--serial 42" the handler
            // gets "42" and the next turn reads the argument after it.
            ok = ok && option->second(argv[++i]);
        } catch (const std::exception&) {
            // std::stoi and std::stoul throw std::invalid_argument or std::out_of_range; both
            // count as a bad value.
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "orv-devsim: bad option or value: %s\n", arg.c_str());
            usage(stderr);
            return 2;
        }
    }
    options.model = devsim::ModelTable::find(modelName);
    // An empty name is refused outright, whatever find returns for it; otherwise a name the table
    // does not resolve is refused.
    if (modelName.empty() || options.model == nullptr) {
        std::fprintf(stderr, "orv-devsim: unknown model \"%s\" (see --list-models)\n", modelName.c_str());
        return 2;
    }

    devsim::SimulatedDevice device(options);
    // Faults are added before start(), so they are in place before the program can open the
    // terminal.
    for (const devsim::Fault& fault : faults) {
        device.addFault(fault);
    }
    // Always called, so an unthrottled run still passes the default baud along with false.
    device.setThrottled(throttle, throttleBaud);
    device.setKermitPeer(peer);
    // Runs on the serving thread; Leaving prints nothing, and the flush makes each line reach a
    // reading script at once.
    device.setLinkListener([](devsim::SimulatedDevice::LinkEvent event, const std::string& path) {
        if (event == devsim::SimulatedDevice::LinkEvent::HungUp) {
            std::printf("hangup\n");
        } else if (event == devsim::SimulatedDevice::LinkEvent::Back) {
            std::printf("back %s\n", path.c_str());
        }
        std::fflush(stdout);
    });
    // The serving thread inherits the blocked set, so the end signals reach sigwait below.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGINT);
    sigaddset(&endSignals, SIGTERM);
    // Must precede start(): the serving thread takes this blocked set when it is created, so
    // neither end signal is delivered to it and both stay pending for sigwait.
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);
    // With SIGPIPE ignored, a write to a closed pipe or terminal fails with EPIPE instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    if (!device.start()) {
        // Reports whatever errno start() left behind.
        std::fprintf(stderr, "orv-devsim: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    // The path must be the first line of output; the flush is needed because standard output to a
    // pipe is fully buffered.
    std::printf("%s\n", device.slavePath().c_str());
    std::fflush(stdout);
    int received = 0;
    // Returns once SIGINT or SIGTERM is pending; which one arrived is not looked at.
    sigwait(&endSignals, &received);
    // Ends the serving thread before the device is destroyed on return.
    device.stop();
    return 0;
}
