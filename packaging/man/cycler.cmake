# The parts of the cycler's manual page of its own (roff), for page.6.in.
set(MAN_SUMMARY "a VGA demo: waves of colour streaming up the screen")
set(MAN_OTHER intro)
set(MAN_DESCRIPTION [=[
.B cycler
fills the screen with 180 bands, one pixel high, and rotates a 200-colour palette of orange
and blue ramps through them, one entry a frame, so that waves of colour stream up the screen.
The picture is drawn once; only the colours move.
Space reverses the stream, and pressing it again turns it back; any other key, including keys
without a character such as F1 or the arrows, returns to the text screen and ends the program
with return code 0.
]=])
set(MAN_KEYS [=[
.TP
.B Space
Reverse the stream.
.TP
Any other key
Return to the text screen and exit.
]=])
set(MAN_EXAMPLES [=[
Open the cycler in a window, in fullscreen:
.PP
.RS
.B cycler \-\-fullscreen
.RE
.PP
Run it headless, reverse the stream at frame 100, save frame 140 and end it with q at frame
200:
.PP
.RS
.B cycler \-\-headless \-\-keys 100:space,200:q \-\-screenshot 140:c.png
.RE
.PP
Record 400 frames with a reversal half way, as an animated GIF and as lossless video:
.PP
.RS
.nf
.B cycler \-\-headless \-\-frames 400 \-\-keys 200:space \e
.B "    \-\-record cycler.gif \-\-record cycler.mkv"
.fi
.RE
]=])
