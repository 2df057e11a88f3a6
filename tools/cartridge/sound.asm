; ============================================================================================
; Dravonek TEST CARTRIDGE - sound board program.
;
; A homebrew test program for the Dravonek emulator's sound board. It is NOT the original
; game's sound program and contains none of its code or data. It runs on the RIOT's PA7 edge
; interrupt (a command arriving) and its interval timer (sound envelopes), answers every
; command through the reply latch, plays one POKEY sound per fire button and speaks a short
; phrase through the speech chip in speak-external mode on a coin.
;
; Commands (reply = command XOR $FF):
;   $00 silence everything
;   $01 pure-tone sweep          POKEY 0, channel 0
;   $02 noise burst              POKEY 1, channel 0
;   $03 16-bit joined tone       POKEY 2, channels 0+1 at the chip clock
;   $04 high-pass filtered tone  POKEY 3, channel 0 filtered by channel 2
;   $10 speech phrase            speech chip, speak external
;   $7F ping (reply only)
;
; Image: $C000-$FFFF (seen at $4000-$7FFF as well). The four bytes at $DFEC and $FFEC are
; left for the CRC adjustment.
; ============================================================================================

REPLY   EQU     $0000           ; write: reply to the main board
CMDLATCH EQU    $0800           ; read: command from the main board
PORTA   EQU     $1080           ; b7 command waiting, b6 reply not yet read, b2 speech chip
                                ; not ready, b1 speech read strobe, b0 write strobe (low)
DDRA    EQU     $1081
PORTB   EQU     $1082           ; speech chip data bus
DDRB    EQU     $1083
RIOTFLAGS EQU   $1085           ; read: b7 timer, b6 PA7 edge (the read clears the edge flag)
RIOTEDGE EQU    $1087           ; write: PA7 rising edge, interrupt on
RIOTTIMER EQU   $109E           ; write: start the timer at /64 with its interrupt on
TICKLEN EQU     98              ; 98 * 64 + 1 cycles: about 241 timer interrupts a second

POKEY0  EQU     $1800           ; AUDF/AUDC of chip n at $1800 + 8n, AUDCTL/STIMER/SKCTL at
POKEY1  EQU     $1808           ; $1820 + 8n, $1821 + 8n, $1827 + 8n
POKEY2  EQU     $1810
POKEY3  EQU     $1818
AUDCTL  EQU     $20
STIMER  EQU     $21
SKCTL   EQU     $27

; --- RAM ($2000-$27FF) ----------------------------------------------------------------------
        ORG     $2000
LASTCMD RMB     1               ; published (README.md): last command taken
TMSSTAT RMB     1               ; speech chip status read at start-up ($60 when idle)
CMDCNT  RMB     1               ; commands taken
SPEAKREQ RMB    1
SPOKEN  RMB     1               ; phrases sent completely
TICKS   RMB     2               ; timer interrupts
T1      RMB     1               ; pure-tone sweep: ticks left, divider, volume
F1      RMB     1
V1      RMB     1
T2      RMB     1               ; noise
V2      RMB     1
T3      RMB     1               ; 16-bit tone
N3      RMB     2
V3      RMB     1
T4      RMB     1               ; high-pass tone
V4      RMB     1
STACK   EQU     $2800

        ORG     $C000
        SETDP   0
RESET   LDS     #STACK
        ORCC    #$50
        CLRA
        TFR     A,DP
        LDX     #$2000
.clr    STA     ,X+
        CMPX    #STACK
        BLO     .clr
; POKEYs: all channels silent, counting on
        LDX     #POKEY0
        LDB     #4
.pokey  CLR     AUDCTL,X
        LDA     #3
        STA     SKCTL,X
        CLR     1,X
        CLR     3,X
        CLR     5,X
        CLR     7,X
        LEAX    8,X
        DECB
        BNE     .pokey
; RIOT: port A bits 0-1 drive the speech strobes (both high = idle), port B is the data bus
        LDA     #$03
        STA     PORTA
        STA     DDRA
        LDA     #$FF
        STA     DDRB
        JSR     TMSSTATUS
        STA     TMSSTAT
        STA     RIOTEDGE
        LDA     #TICKLEN
        STA     RIOTTIMER
        ANDCC   #$EF

MAIN    LDA     SPEAKREQ
        BEQ     .poll
        JSR     SPEAK
.poll   ORCC    #$10            ; a command that came before the edge interrupt was armed
        LDA     PORTA
        BPL     .idle
        JSR     COMMAND
.idle   ANDCC   #$EF
        BRA     MAIN

IRQ     LDA     RIOTFLAGS
        BPL     .cmd
        LDA     #TICKLEN        ; restarting the timer clears its flag
        STA     RIOTTIMER
        JSR     TICK
.cmd    LDA     PORTA
        BPL     .done
        JSR     COMMAND
.done   RTI

; --- commands -------------------------------------------------------------------------------
COMMAND LDA     CMDLATCH
        STA     LASTCMD
        INC     CMDCNT
        PSHS    A
        COMA
        STA     REPLY
        PULS    A
        CMPA    #$01
        LBEQ    START1
        CMPA    #$02
        LBEQ    START2
        CMPA    #$03
        LBEQ    START3
        CMPA    #$04
        LBEQ    START4
        CMPA    #$10
        LBEQ    STARTSP
        CMPA    #$00
        LBEQ    SILENCE
        RTS

STARTSP LDA     #1
        STA     SPEAKREQ
        RTS

SILENCE CLR     T1
        CLR     T2
        CLR     T3
        CLR     T4
        LDX     #POKEY0
        LDB     #4
.chip   CLR     1,X
        CLR     3,X
        CLR     5,X
        CLR     7,X
        CLR     AUDCTL,X
        LEAX    8,X
        DECB
        BNE     .chip
        RTS

; pure tone (AUDC distortion 101), divider rising: the pitch falls
START1  LDA     #48
        STA     T1
        LDA     #$18
        STA     F1
        LDA     #12
        STA     V1
        CLR     POKEY0+AUDCTL
        LDA     F1
        STA     POKEY0+0
        LDA     #$A0|12
        STA     POKEY0+1
        STA     POKEY0+STIMER
        RTS

; noise from the 17-bit polynomial (distortion 100)
START2  LDA     #60
        STA     T2
        LDA     #15
        STA     V2
        CLR     POKEY1+AUDCTL
        LDA     #$04
        STA     POKEY1+0
        LDA     #$80|15
        STA     POKEY1+1
        RTS

; channels 0 and 1 joined into one 16-bit divider at the chip clock: 1512000 / (2 * (N + 7))
START3  LDA     #72
        STA     T3
        LDD     #3429           ; 220 Hz
        STD     N3
        LDA     #10
        STA     V3
        LDA     #$50            ; channel 0 at the chip clock, channels 0 and 1 joined
        STA     POKEY2+AUDCTL
        LDD     N3
        STB     POKEY2+0        ; low byte
        STA     POKEY2+2        ; high byte
        LDA     #$A0            ; the low channel is silent
        STA     POKEY2+1
        LDA     #$A0|10
        STA     POKEY2+3
        STA     POKEY2+STIMER
        RTS

; channel 0 through the high-pass filter clocked by channel 2, a slightly different divider:
; the output beats at the difference frequency
START4  LDA     #80
        STA     T4
        LDA     #12
        STA     V4
        LDA     #$04
        STA     POKEY3+AUDCTL
        LDA     #$60
        STA     POKEY3+0
        LDA     #$A0|12
        STA     POKEY3+1
        LDA     #$62
        STA     POKEY3+4
        LDA     #$A0            ; channel 2 only clocks the filter
        STA     POKEY3+5
        STA     POKEY3+STIMER
        RTS

; --- envelopes, once per timer interrupt ----------------------------------------------------
TICK    LDD     TICKS
        ADDD    #1
        STD     TICKS
        LDA     T1
        BEQ     .fx2
        DEC     T1
        BNE     .sweep
        CLR     POKEY0+1
        BRA     .fx2
.sweep  INC     F1
        LDA     F1
        STA     POKEY0+0
        LDA     T1
        ANDA    #3
        BNE     .fx2
        DEC     V1
        LDA     V1
        ORA     #$A0
        STA     POKEY0+1
.fx2    LDA     T2
        BEQ     .fx3
        DEC     T2
        BNE     .decay2
        CLR     POKEY1+1
        BRA     .fx3
.decay2 LDA     T2
        ANDA    #3
        BNE     .fx3
        DEC     V2
        LDA     V2
        ORA     #$80
        STA     POKEY1+1
.fx3    LDA     T3
        BEQ     .fx4
        DEC     T3
        BNE     .glide
        CLR     POKEY2+3
        CLR     POKEY2+AUDCTL
        BRA     .fx4
.glide  LDD     N3
        SUBD    #16             ; the pitch rises
        STD     N3
        STB     POKEY2+0
        STA     POKEY2+2
        LDA     T3
        ANDA    #7
        BNE     .fx4
        DEC     V3
        LDA     V3
        ORA     #$A0
        STA     POKEY2+3
.fx4    LDA     T4
        BEQ     .done
        DEC     T4
        BNE     .decay4
        CLR     POKEY3+1
        CLR     POKEY3+AUDCTL
        BRA     .done
.decay4 LDA     T4
        ANDA    #7
        BNE     .done
        DEC     V4
        LDA     V4
        ORA     #$A0
        STA     POKEY3+1
.done   RTS

; --- speech ---------------------------------------------------------------------------------
; Speak external: the command, then the frames byte by byte; the chip starts speaking at the
; ninth byte and holds READY high while its FIFO is full, which paces this loop.
SPEAK   CLR     SPEAKREQ
        LDX     #4000           ; while a phrase is still talking, bytes would go to its FIFO
.busy   JSR     TMSSTATUS
        BITA    #$80            ; talk status
        BEQ     .start
        LEAX    -1,X
        BNE     .busy
        RTS
.start  LDA     #$60
        JSR     TMSWRITE
        BCS     .abort
        LDX     #PHRASE
.next   LDA     ,X+
        JSR     TMSWRITE
        BCS     .abort
        CMPX    #PHRASE_END
        BNE     .next
        INC     SPOKEN
.abort  RTS

; A = byte. One write cycle: data on port B, write strobe low, wait for READY, strobe high.
; Carry set when READY never came (the phrase is then given up).
TMSWRITE
        STA     PORTB
        LDA     #$02            ; WS low, RS high
        STA     PORTA
        LDY     #6000
.wait   LDA     PORTA
        BITA    #$04
        BEQ     .ready
        LEAY    -1,Y
        BNE     .wait
        LDA     #$03
        STA     PORTA
        ORCC    #$01
        RTS
.ready  LDA     #$03
        STA     PORTA
        ANDCC   #$FE
        RTS

; One read cycle: port B as input, read strobe low, wait for READY, read, strobe high.
TMSSTATUS
        CLR     DDRB
        LDA     #$01            ; RS low, WS high
        STA     PORTA
        LDY     #1000
.wait   LDA     PORTA
        BITA    #$04
        BEQ     .ready
        LEAY    -1,Y
        BNE     .wait
.ready  LDB     PORTB
        LDA     #$03
        STA     PORTA
        LDA     #$FF
        STA     DDRB
        TFR     B,A
        RTS

        INCLUDE "speech.asm"

        FCC     "DRAVONEK TEST CARTRIDGE SOUND PROGRAM - NOT THE ORIGINAL GAME"

        ORG     $DFEC
        FCB     $FF,$FF,$FF,$FF ; CRC adjustment bytes of 136021-107.1jk
        ORG     $FFEC
        FCB     $FF,$FF,$FF,$FF ; CRC adjustment bytes of 136021-208.1h

        ORG     $FFF0
        FDB     RESET           ; reserved
        FDB     RESET           ; SWI3
        FDB     RESET           ; SWI2
        FDB     RESET           ; FIRQ: not driven on this board
        FDB     IRQ
        FDB     RESET           ; SWI
        FDB     RESET           ; NMI: not driven
        FDB     RESET
