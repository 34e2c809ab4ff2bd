// A tiny shared library loaded by the module test.
extern "C" {

int fixture_counter = 41;

int fixture_add(int a, int b) {
    return a + b;
}

int fixture_next() {
    return ++fixture_counter;
}
}
