* Main program for the benchmarks: a display list every frame, a mathbox program and a division
* per frame, a random number, and a command to the sound board.
* Image: main ROM $8000-$FFFF. The display list (main RAM $0000) and the mathbox microprogram are
* put in place by the benchmark.

        ORG $8000
reset   LDS #$2000
        STA $46E0           ; sound reset
frame   STA $4600           ; start the display list
        LDD #$2000
        STD $5000           ; mathbox word 0
        LDD #$1000
        STD $5002           ; word 1
        LDD #$0000
        STD $5004           ; word 2
        STA $4700           ; run microprogram 0
busy    LDA $4320
        BMI busy            ; IN1 bit 7: mathbox busy
        LDD #$0100
        STA $4706           ; dividend
        STB $4707
        LDD #$0300
        STA $4704           ; divisor, starts the division
        STB $4705
        LDA $4700           ; quotient
        LDA $4703           ; random number
        STA $4400           ; command to the sound board
halt    LDA $4320
        BITA #$40           ; IN1 bit 6: generator halted
        BEQ halt
        BRA frame

        ORG $FFFE
        FDB reset
