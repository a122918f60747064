{ The demo project: a small console program with a unit and an include file. }
program Hello;

{$IFDEF MSWINDOWS}{$APPTYPE CONSOLE}{$ENDIF}

uses
  SysUtils,
  Greeting in 'Greeting.pas';

{$I version.inc}

var
  Name: string;
begin
  if ParamCount > 0 then
    Name := ParamStr(1)
  else
    Name := 'world';
  Writeln(MakeGreeting(Name));
  Writeln(Format('Built by the Brimtallow relay, example version %s.', [ExampleVersion]));
end.
