# Data made at build time by tools/demo-assets: the MDEC picture and the instrument sample.
    .section .rodata
    .balign 4
    .globl demo_picture
demo_picture:
    .incbin "PICTURE.MDC"
    .balign 64
    .globl demo_sample
demo_sample:
    .incbin "SAMPLE.VAG"
    .globl demo_sample_end
demo_sample_end:
    .balign 4
