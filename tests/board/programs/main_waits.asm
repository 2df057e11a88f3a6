* Main program for the wait-loop tests: in turn it waits for the periodic IRQ, the display
* list's halt, the mathbox, a coin, the sound board's reply and the coin's release - the loops
* a program polls in. The display list (main RAM $0000) and the mathbox microprogram are put
* in place by the test.
* Image: main ROM $8000-$FFFF.

IN0     EQU $4300           ; bit 1: coin 1, low while closed
IN1     EQU $4320           ; bit 7: mathbox busy, bit 6: generator halted
SNDDATA EQU $4400
SNDSTAT EQU $4401           ; bit 6: reply waiting
VGGO    EQU $4600
IRQACK  EQU $4660
MBSTART EQU $4700
COUNT   EQU $2000           ; IRQs taken
CMDS    EQU $2001           ; commands sent

        ORG $8000
reset   LDS #$2F00
        ANDCC #$EF
frame   LDA COUNT
wirq    CMPA COUNT          ; until the next IRQ has counted
        BEQ wirq
        STA VGGO
whalt   LDA IN1             ; until the generator has halted
        BITA #$40
        BEQ whalt
        LDD #$2000
        STD $5000
        LDD #$1000
        STD $5002
        LDD #$0000
        STD $5004
        LDA #$10            ; the test's long microprogram at $40
        STA MBSTART
wmath   LDA IN1             ; until the mathbox is done
        BMI wmath
        LDA IN0
        BITA #$02
        BNE frame           ; no coin
        INC CMDS
        LDA CMDS
        STA SNDDATA
wreply  LDA SNDSTAT         ; until the sound board has answered
        BITA #$40
        BEQ wreply
        LDA SNDDATA
wcoin   LDA IN0             ; until the coin is released, ticks later
        BITA #$02
        BEQ wcoin
        BRA frame

irq     INC COUNT
        STA IRQACK
        RTI

        ORG $FFF8
        FDB irq
        FDB reset
        FDB reset
        FDB reset
