* Sound program for the wait-loop tests: it spins on port A with the interval timer's interrupt
* running, answers each command and waits until the answer is taken, speaks a few frames through the READY handshake and then waits
* for six timer ticks on a RAM cell the interrupt counts down, while the speech goes on.
* Image: sound ROM $B000-$FFFF.

REPLY   EQU $0000
CMD     EQU $0800
PORTA   EQU $1080           ; bit 7 command waiting, bit 2 speech chip busy, bits 1-0 strobes
DDRA    EQU $1081
PORTB   EQU $1082           ; speech data bus
DDRB    EQU $1083
TIMER   EQU $109E           ; start the timer at /64 with its interrupt on
AUDF1   EQU $1800
AUDC1   EQU $1801
SKCTL0  EQU $1827
WAIT    EQU $2000           ; timer ticks still to wait

        ORG $B000
reset   LDS #$2800
        LDA #3
        STA DDRA            ; strobes are outputs, both high
        STA PORTA
        LDA #$FF
        STA DDRB
        LDB #3
        STB SKCTL0
        LDA #40
        STA TIMER
        ANDCC #$EF
spin    LDA PORTA           ; until a command is waiting
        BPL spin
        LDA CMD
        STA REPLY
wtaken  LDA PORTA           ; until the main board has taken the reply (bit 6 low)
        ANDA #$40
        BNE wtaken
        LDA CMD
        STA AUDF1           ; a tone for each command
        LDA #$A4
        STA AUDC1
        LDA #$60            ; speak external, then twelve bytes
        BSR write
        LDX #frames
next    LDA ,X+
        BSR write
        CMPX #frames+12
        BNE next
        LDA #6
        STA WAIT
hold    LDA WAIT            ; until the interrupt has counted six ticks
        BNE hold
        CLR AUDC1
        BRA spin

* One byte to the speech chip: data on the bus, write strobe low until READY, strobe high.
write   STA PORTB
        LDA #2
        STA PORTA
wready  LDA PORTA
        BITA #4
        BNE wready
        LDA #3
        STA PORTA
        RTS

irq     LDA #40
        STA TIMER           ; restarting the timer clears its flag
        LDA WAIT
        BEQ done
        DEC WAIT
done    RTI

frames  FCB $55,$55,$55,$55,$55,$55,$55,$55,$55,$55,$55,$55

        ORG $FFF8
        FDB irq
        FDB reset
        FDB reset
        FDB reset
