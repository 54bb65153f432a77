// A tiny host: the signature widget (or, without Qt, the headless control)
// over the simulated pad, from nothing but the installed headers. Exits 0
// once the simulated signature was captured.
#ifdef CONSUMER_WIDGETS
#include <QApplication>
#include <scrivel/Scrivel.h>
#else
#include <scrivel/ScrivelControl.h>
#endif
#include <chrono>
#include <cstdio>
#include <scrivel/ScrivelSimulator.h>
#include <thread>

int main(int argc, char** argv) {
#ifdef CONSUMER_WIDGETS
    QApplication app(argc, argv);
    Orvane::Scrivel control;
    control.resize(430, 280);
    control.show();
#else
    Orvane::ScrivelControl control;
#endif
    Orvane::ScrivelSimulator pad;
    if (!pad.Start()) {
        std::fprintf(stderr, "consumer: no simulated pad\n");
        return 1;
    }
    pad.Attach(control);
    control.SetTabletState(1);
    pad.SetSpeed(0);
    if (!pad.WaitForHost(std::chrono::seconds(5)) || pad.PlayBuiltInSignature() == 0 ||
        !pad.WaitUntilPlayed(std::chrono::seconds(30))) {
        std::fprintf(stderr, "consumer: the simulated pad did not play\n");
        return 1;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (control.NumberOfTabletPoints() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int points = control.NumberOfTabletPoints();
    control.SetTabletState(0);
    std::printf("consumer: %d points\n", points);
    return points > 0 && !control.GetSigString().empty() ? 0 : 1;
}
