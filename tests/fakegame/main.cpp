// fakegame <pipe name>: a scripted game client for the pipe tests and the benchmark.
// fakegame -Key=<...> [arguments]: the game client as the launcher starts it (LaunchMode.h).
#include "FakeGameClient.h"
#include "LaunchMode.h"

#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    if (argc >= 2 && std::string(argv[1]).rfind("-Key=", 0) == 0)
        return runLaunchMode(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: fakegame <pipe name>\n";
        return 2;
    }
    // Names are ASCII in every use; each byte becomes one UTF-16 unit.
    const std::string name = argv[1];
    FakeGameClient client(std::u16string(name.begin(), name.end()));
    std::string line;
    std::string reply;
    std::cout << "ready" << std::endl;
    while (std::getline(std::cin, line)) {
        const bool goOn = client.command(line, &reply);
        std::cout << reply << std::endl;
        if (!goOn)
            break;
    }
    return 0;
}
