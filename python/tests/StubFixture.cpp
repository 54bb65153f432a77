// A module of the binding forms python/tools/make_stubs.py has to take but
// scrivel does not use yet: overloads, static methods, a class inside a
// class, a callback, an iterator, a constant; and, in a second module, a
// signature that names a C++ type without a binding, which must fail
// (built with STUB_FIXTURE_UNBOUND).
#include <functional>
#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

struct Counter {
    struct Event {
        int Value = 0;
    };
    int Next = 0;
    int Limit = 3;
};

struct Unbound {};

} // namespace

#ifndef STUB_FIXTURE_UNBOUND
PYBIND11_MODULE(stub_fixture, m) {
    m.doc() = "Binding forms for the stub maker's test.";
    m.attr("LIMIT") = 3;
    py::class_<Counter> counter(m, "Counter", "Counts up to a limit.");
    py::class_<Counter::Event>(counter, "Event", "One step.")
        .def_readonly("Value", &Counter::Event::Value, "The count.");
    counter.def(py::init<>(), "From 0.")
        .def(py::init<int>(), py::arg("limit"), "From 0 to a limit.")
        .def("Add", [](Counter& c, int n) { return c.Next += n; }, py::arg("n"), "Adds n.")
        .def("Add", [](Counter& c, const std::string& n) { return c.Next += std::stoi(n); },
             py::arg("n"), "Adds the number the text spells.")
        .def_static("Zero", [] { return Counter{}; }, "A counter at 0.")
        .def("OnStep", [](Counter& c, const std::function<void(int)>& f) { f(c.Next); },
             py::arg("callback"), "Calls back with the count.")
        .def("__iter__", [](Counter& c) -> Counter& { return c; }, "Itself.")
        .def(
            "__next__",
            [](Counter& c) {
                if (c.Next >= c.Limit)
                    throw py::stop_iteration();
                return Counter::Event{c.Next++};
            },
            "The next step.");
}

#else
PYBIND11_MODULE(stub_fixture_unbound, m) {
    m.def("Make", [] { return Unbound{}; }, "Returns a type Python does not know.");
}
#endif
