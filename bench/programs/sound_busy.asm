* Sound program for the benchmarks: all sixteen POKEY channels sound at once while the speech
* chip is fed an endless speak-external stream with the READY handshake.
* Image: sound ROM $B000-$FFFF.

POKEY   EQU $1800           ; chip c, register r < 8 at $1800 + 8c + r
AUDF1   EQU $1800
SKCTL0  EQU $1827           ; registers 8-15 at $1820 + 8c + (r - 8)
ORA     EQU $1080           ; RIOT port A: bit 0 write strobe, bit 1 read strobe, bit 2 busy
DDRA    EQU $1081
ORB     EQU $1082           ; RIOT port B: speech data bus
DDRB    EQU $1083

        ORG $B000
reset   LDS #$2800
        LDX #POKEY          ; every channel: its own divider, pure tone or noise
        LDA #$10
chan    STA ,X+             ; AUDFn
        LDB #$A6            ; pure tone, volume 6
        BITA #$10
        BEQ tone
        LDB #$86            ; noise, volume 6
tone    STB ,X+             ; AUDCn
        ADDA #$0B
        CMPX #$1820
        BNE chan
        LDB #3              ; SKCTL: counters run
        STB SKCTL0
        STB SKCTL0+8
        STB SKCTL0+16
        STB SKCTL0+24
        LDA #3
        STA DDRA            ; strobes are outputs
        STA ORA             ; both high
        LDA #$FF
        STA DDRB
        LDA #$60            ; speak external
        BSR write
data    LDA #$55            ; alternating bits: never a silent or stop frame, so speech goes on
        BSR write
        INC AUDF1           ; keep retuning one channel
        BRA data

* One byte to the speech chip: data on the bus, write strobe low until READY, strobe high.
write   STA ORB
        LDA #2
        STA ORA
wait    LDA ORA
        BITA #4
        BNE wait
        LDA #3
        STA ORA
        RTS

        ORG $FFFE
        FDB reset
