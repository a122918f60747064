{ Greetings, kept in a unit of their own. }
unit Greeting;

interface

function MakeGreeting(const Name: string): string;

implementation

uses
  SysUtils;

function MakeGreeting(const Name: string): string;
begin
  Result := Format('Hello, %s!', [Trim(Name)]);
end;

end.
