// The psxcore test driver: the guest core's command, linked with the fixture BIOS units.
int psxcore_main(int argc, char** argv);

int main(int argc, char** argv) {
    return psxcore_main(argc, argv);
}
