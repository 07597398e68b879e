// orv-demo-bed: simulated devices shown as USB serial devices of the family on the umockdev test
// bed, and a program started against them, so that the program can be tried by hand without
// hardware. A firmware image for each model named whose panel has an Update tab is written into
// the folder given.
//
//   umockdev-wrapper orv-demo-bed --folder DIR [[--delay MS] [--lose-every N] [--fault F] MODEL ...] --
//   PROGRAM [ARG ...]
//
// --delay and --lose-every give the next model's device answers that come late or a lost answer
// now and then; --fault gives it any fault orv-devsim takes. SIGUSR1 unplugs every device and SIGUSR2 plugs
// them in again, to try a re-plug. It must run under umockdev-wrapper: the program it starts inherits the
// preload library and the bed (UMOCKDEV_DIR), and so finds, opens and hears the devices exactly as the tests'
// programs do. It ends when the program ends, with the program's exit code; SIGINT and SIGTERM are passed on.
#include "ModelTable.h"
#include "SimulatedDevice.h"
#include "UsbTestBed.h"
#include "board_panels.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kDefaultModel = "DRUMEL";
constexpr size_t kImageBytes = 64 * 1024;
// The panels the program shows without an Update tab (MainWindow::InitDeviceUisUpdateTab): their
// devices are not updated from it, so no image is written for them.
constexpr Panel kPanelsWithoutUpdateTab[] = {
    Panel::VeskarCP40,     Panel::VeskarCP80, Panel::Veskar1604,     Panel::Veskar1616,
    Panel::Veskar3232,     Panel::Veskar6464, Panel::Veskar1616_12g, Panel::Veskar3232_12g,
    Panel::Veskar6464_12g, Panel::Vimbrel,    Panel::Sarvel10gam,    Panel::Talvek25,
};

// How one device answers, set by the options before its model.
struct Behaviour
{
    int delayMs = 0;
    int loseEvery = 0;
    std::vector<devsim::Fault> faults;
};

struct Arguments
{
    std::string folder = ".";
    std::vector<std::string> models;
    std::vector<Behaviour> behaviours; // one per model
    std::vector<char*> program;        // null-terminated for exec
};

volatile sig_atomic_t sChild = 0;
volatile sig_atomic_t sPlugRequest = 0; // SIGUSR1 or SIGUSR2 not yet carried out

void PassOn(int signal)
{
    if (sChild > 0) {
        kill(sChild, signal);
    }
}

void NotePlugRequest(int signal)
{
    sPlugRequest = signal;
}

void Usage()
{
    std::fprintf(
        stderr,
        "usage: orv-demo-bed --folder DIR [[--delay MS] [--lose-every N] [--fault F] MODEL ...] -- PROGRAM "
        "[ARG ...]\n"
        "  MODEL: a model name, product-ID text or board ID (orv-devsim --list-models); default %s\n"
        "  --delay MS: the next model's device answers MS milliseconds late\n"
        "  --lose-every N: the next model's device leaves every Nth request unanswered\n"
        "  --fault KIND,COMMAND,COUNT,ARG[,SKIP]: a fault of the next model's device, as orv-devsim takes\n"
        "  SIGUSR1 unplugs every device, SIGUSR2 plugs them in again\n",
        kDefaultModel);
}

bool ParseCount(const char* text, int& value)
{
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < 0 || parsed > 600000) {
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

bool Parse(int argc, char** argv, Arguments& arguments)
{
    int i = 1;
    Behaviour next;
    for (; i < argc && std::string(argv[i]) != "--"; ++i) {
        const std::string arg = argv[i];
        if (arg == "--folder" && i + 1 < argc) {
            arguments.folder = argv[++i];
        } else if (arg == "--delay" && i + 1 < argc) {
            if (!ParseCount(argv[++i], next.delayMs)) {
                return false;
            }
        } else if (arg == "--lose-every" && i + 1 < argc) {
            if (!ParseCount(argv[++i], next.loseEvery) || next.loseEvery < 2) {
                return false;
            }
        } else if (arg == "--fault" && i + 1 < argc) {
            next.faults.emplace_back();
            if (!devsim::parseFault(argv[++i], next.faults.back())) {
                return false;
            }
        } else if (arg.rfind("--", 0) == 0) {
            return false;
        } else {
            arguments.models.push_back(arg);
            arguments.behaviours.push_back(next);
            next = {};
        }
    }
    for (++i; i < argc; ++i) {
        arguments.program.push_back(argv[i]);
    }
    arguments.program.push_back(nullptr);
    if (arguments.models.empty()) {
        arguments.models.push_back(kDefaultModel);
        arguments.behaviours.push_back(next);
    }
    return arguments.program.size() > 1;
}

std::string FileName(const std::string& model)
{
    std::string name;
    for (const char c : model) {
        name += std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' ? c : '_';
    }
    return name;
}

bool HasUpdateTab(const devsim::ModelInfo& model)
{
    return std::find(std::begin(kPanelsWithoutUpdateTab), std::end(kPanelsWithoutUpdateTab),
                     PanelOf(model.boardId)) == std::end(kPanelsWithoutUpdateTab);
}

// Any bytes do: the simulated device takes whatever image it is sent.
bool WriteImage(const std::string& path, const devsim::ModelInfo& model)
{
    std::ofstream image(path, std::ios::binary | std::ios::trunc);
    image << "ORV demo firmware image for " << model.modelName << " (" << model.productId << ")\n";
    for (size_t i = 0; image && i < kImageBytes; ++i) {
        image.put(static_cast<char>((i * 131 + i / 251) & 0xFF));
    }
    return static_cast<bool>(image);
}

// One image for each model named whose panel has an Update tab; false when one cannot be written.
bool WriteImages(const std::string& folder, const std::vector<const devsim::ModelInfo*>& models)
{
    std::vector<const devsim::ModelInfo*> written;
    for (const devsim::ModelInfo* model : models) {
        if (!HasUpdateTab(*model) || std::find(written.begin(), written.end(), model) != written.end()) {
            continue;
        }
        const std::string image = folder + "/" + FileName(model->modelName) + ".orvs";
        if (!WriteImage(image, *model)) {
            std::fprintf(stderr, "orv-demo-bed: cannot write %s\n", image.c_str());
            return false;
        }
        std::printf("Firmware image for %s: %s\n", model->modelName.c_str(), image.c_str());
        written.push_back(model);
    }
    if (written.empty()) {
        std::printf("No firmware image written: no model named has an Update tab\n");
    }
    return true;
}

void GiveBehaviour(devsim::SimulatedDevice& device, const Behaviour& behaviour)
{
    for (const devsim::Fault& fault : behaviour.faults) {
        device.addFault(fault);
    }
    if (behaviour.delayMs > 0) {
        device.addFault({devsim::FaultKind::Delay, "", -1, "", {}, behaviour.delayMs});
    }
    // Each rule lets the answers before its own pass, so the k-th takes the (k*N)-th answer.
    for (int k = 1; behaviour.loseEvery > 0 && k <= 20000; ++k) {
        device.addFault({devsim::FaultKind::Silence, "", 1, "", {}, 0, 0, 0, behaviour.loseEvery * k - 1});
    }
}

devsim::DeviceOptions OptionsFor(const devsim::ModelInfo* model, size_t index)
{
    devsim::DeviceOptions options;
    options.model = model;
    options.identity.serial = "DEMO" + std::to_string(1001 + index);
    options.identity.name = "Demo " + std::to_string(index + 1);
    return options;
}

// Waits for the program, carrying out the plug requests that come meanwhile.
int RunProgram(std::vector<char*>& program, UsbTestBed& bed, const std::vector<int>& ports)
{
    const pid_t child = fork();
    if (child < 0) {
        std::perror("orv-demo-bed: fork");
        return 1;
    }
    if (child == 0) {
        execvp(program[0], program.data());
        std::perror("orv-demo-bed: cannot start the program");
        _exit(127);
    }
    sChild = child;
    std::signal(SIGINT, &PassOn);
    std::signal(SIGTERM, &PassOn);
    std::signal(SIGUSR1, &NotePlugRequest);
    std::signal(SIGUSR2, &NotePlugRequest);
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child || (ended < 0 && errno != EINTR)) {
            break;
        }
        const int request = sPlugRequest;
        sPlugRequest = 0;
        for (const int port : ports) {
            if (request == SIGUSR1) {
                bed.unplug(port);
            } else if (request == SIGUSR2) {
                bed.replug(port);
            }
        }
        usleep(50 * 1000);
    }
    sChild = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

int main(int argc, char** argv)
{
    Arguments arguments;
    if (!Parse(argc, argv, arguments)) {
        Usage();
        return 2;
    }
    std::vector<const devsim::ModelInfo*> models;
    for (const std::string& name : arguments.models) {
        const devsim::ModelInfo* model = devsim::ModelTable::find(name);
        if (model == nullptr) {
            std::fprintf(stderr, "orv-demo-bed: unknown model \"%s\" (orv-devsim --list-models lists them)\n",
                         name.c_str());
            return 2;
        }
        models.push_back(model);
    }
    std::error_code error;
    std::filesystem::create_directories(arguments.folder, error);
    if (!WriteImages(std::filesystem::absolute(arguments.folder).string(), models)) {
        return 1;
    }

    // The bed first: the program opens its udev monitor on it.
    UsbTestBed bed;
    std::vector<std::unique_ptr<devsim::SimulatedDevice>> devices;
    std::vector<int> ports;
    for (size_t i = 0; i < models.size(); ++i) {
        const devsim::DeviceOptions options = OptionsFor(models[i], i);
        devices.push_back(std::make_unique<devsim::SimulatedDevice>(options));
        GiveBehaviour(*devices.back(), arguments.behaviours[i]);
        const int port = devices.back()->start() ? bed.plug(*devices.back(), options.identity.serial) : -1;
        if (port < 0) {
            std::fprintf(stderr, "orv-demo-bed: cannot plug %s (is this run under umockdev-wrapper?)\n",
                         models[i]->modelName.c_str());
            return 1;
        }
        ports.push_back(port);
        std::printf("%s: %s, serial %s, firmware %s\n", bed.devNode(port).c_str(),
                    models[i]->modelName.c_str(), options.identity.serial.c_str(),
                    options.identity.firmwareVersion.c_str());
    }
    std::fflush(stdout);
    return RunProgram(arguments.program, bed, ports);
}
