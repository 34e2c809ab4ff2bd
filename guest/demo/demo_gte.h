/* GTE access. A move from the GTE is followed by a NOP so that no instruction reads the moved
   register in the load delay slot (the compiled code requires hazard-free sequences). */
#ifndef DEMO_GTE_H
#define DEMO_GTE_H

#define GTE_SET(reg, value) __asm__ volatile("mtc2 %0, $" #reg : : "r"(value))
#define GTE_SET_CTRL(reg, value) __asm__ volatile("ctc2 %0, $" #reg : : "r"(value))
#define GTE_GET(reg, out) __asm__ volatile("mfc2 %0, $" #reg "\n\tnop" : "=r"(out))
/* Commands, as coprocessor-2 operation words (sf = 1 where the result is scaled by 4096). */
#define GTE_CMD(word) __asm__ volatile(".word " #word : : : "memory")
#define GTE_RTPS() GTE_CMD(0x4A180001)
#define GTE_RTPT() GTE_CMD(0x4A280030)
#define GTE_NCLIP() GTE_CMD(0x4B400006)
#define GTE_AVSZ4() GTE_CMD(0x4B68002E)
#define GTE_NCCS() GTE_CMD(0x4B08041B)

#endif
